#pragma once

#include "platform/gui/Color.h"

#include <QImage>
#include <QObject>
#include <vector>

namespace platform {

class TBitmap;
class TCanvas;

// A list of images of one fixed size, each with its transparent pixels, drawn in their
// colours or in a greyed look for disabled items. Owned by its Qt parent; the controls that
// show it listen to Changed() and to QObject::destroyed. GUI thread only.
class TImageList : public QObject {
    Q_OBJECT

public:
    TImageList(int width, int height, QObject* parent = nullptr);

    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    int Count() const { return int(fImages.size()); }

    // Adds the bitmap cut into pieces of the list's width, left to right (a narrower or
    // shorter bitmap gives one image, the rest transparent). With a mask, its white pixels
    // are transparent; without one, nothing is. Answers the index of the first image added.
    int Add(const TBitmap& image, const TBitmap* mask = nullptr);
    // The same with the pixels of one colour transparent.
    int AddMasked(const TBitmap& image, TColor maskColor);
    void Delete(int index);
    void Clear();

    // Draws image index with its top-left at (x, y); an index outside the list draws
    // nothing. Disabled images are drawn in grey, lightened toward the button face.
    void Draw(TCanvas& canvas, int x, int y, int index, bool enabled = true) const;

signals:
    void Changed();

private:
    int AddPieces(const QImage& colours, const QImage& transparent);

    int fWidth;
    int fHeight;
    std::vector<QImage> fImages; // ARGB32 premultiplied, transparent where masked
};

} // namespace platform
