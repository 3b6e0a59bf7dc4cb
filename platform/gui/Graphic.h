#pragma once

#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Color.h"
#include "platform/gui/Rect.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMimeData;

namespace platform {

// Raised when a picture cannot be made or written: damaged data, or a combination of settings
// the picture's format cannot hold.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// Raised when one picture cannot be assigned to another.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

enum TProgressStage : uint8_t { psStarting, psRunning, psEnding };

class TGraphic;
using TProgressEvent =
    std::function<void(TGraphic& sender, TProgressStage stage, int percent, bool redraw,
                       const TRect& rect, const std::string& message)>;

// A picture of some format: drawn on a canvas, read from and written to streams, files and the
// clipboard, assignable to and from other pictures.
class TGraphic {
public:
    virtual ~TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;

    // The class's name as pictures register and report it ("TBitmap", "TGIFImage", ...).
    virtual std::string ClassName() const = 0;

    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
    virtual bool Empty() = 0;
    virtual int Width() = 0;
    virtual int Height() = 0;
    virtual void SetWidth(int width) = 0;
    virtual void SetHeight(int height) = 0;
    // The picture's colour table; empty for pictures without one.
    virtual std::vector<TColor> Palette() { return {}; }
    virtual bool Transparent() { return fTransparent; }
    void SetTransparent(bool transparent);

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path);
    // The picture as property data of a saved object; by default the stream form.
    virtual void ReadData(TStream& stream) { LoadFromStream(stream); }
    virtual void WriteData(TStream& stream) { SaveToStream(stream); }

    virtual void LoadFromClipboardFormat(const QMimeData& data) = 0;
    virtual void SaveToClipboardFormat(QMimeData& data) = 0;

    virtual bool Equals(const TGraphic* other);
    // Takes the content of source (nullptr: empty). Pictures answer the sources they know
    // and pass the rest here: source->AssignTo(this), else EConvertError.
    virtual void Assign(const TGraphic* source);
    // Puts this picture's content into dest; false when dest's kind is not known here.
    virtual bool AssignTo(TGraphic* dest) const;

    bool Modified = false;
    bool PaletteModified = false;
    std::function<void(TGraphic& sender)> OnChange;
    TProgressEvent OnProgress;

    void Progress(TProgressStage stage, int percent, const std::string& message = {});

protected:
    TGraphic() = default;
    // Marks the picture modified and fires OnChange.
    void Changed();

private:
    bool fTransparent = false;
};

[[noreturn]] void RaiseCannotAssign(const TGraphic* source, const TGraphic& dest);

// A picture holding one TBitmap, read and written as a Windows bitmap file.
class TBitmapGraphic : public TGraphic {
public:
    TBitmapGraphic() = default;

    std::string ClassName() const override { return "TBitmap"; }
    TBitmap& Bitmap() { return fBitmap; }

    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() override { return fBitmap.Empty(); }
    int Width() override { return fBitmap.Width(); }
    int Height() override { return fBitmap.Height(); }
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    std::vector<TColor> Palette() override { return fBitmap.Palette(); }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void LoadFromClipboardFormat(const QMimeData& data) override;
    void SaveToClipboardFormat(QMimeData& data) override;
    void Assign(const TGraphic* source) override;
    bool AssignTo(TGraphic* dest) const override;

private:
    TBitmap fBitmap;
};

// A picture holding one icon file (the ICO layout, kept byte for byte), shown through its
// first image with that image's transparency. Its size is the file's.
class TIcon : public TGraphic {
public:
    TIcon() = default;

    std::string ClassName() const override { return "TIcon"; }
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() override { return fBytes.empty(); }
    int Width() override { return fImage.width(); }
    int Height() override { return fImage.height(); }
    // Raise EInvalidGraphic "Cannot change the size of an icon".
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    // Takes the rest of the stream; data that is no icon raises EInvalidGraphic "Icon image is
    // not valid" and leaves the picture as it was.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    // The icon file under the clipboard format bound to icons (SetClipboardFormat). Without one,
    // or without its data, EInvalidGraphic "Unsupported clipboard format".
    void LoadFromClipboardFormat(const QMimeData& data) override;
    void SaveToClipboardFormat(QMimeData& data) override;
    void Assign(const TGraphic* source) override;
    bool AssignTo(TGraphic* dest) const override;

    // The clipboard format icons travel under; empty (none) until a unit binds one.
    static void SetClipboardFormat(const std::string& name);
    static std::string ClipboardFormat();

private:
    void TakeBytes(std::vector<uint8_t> bytes);
    std::vector<uint8_t> fBytes;
    QImage fImage;
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// Owns one picture of whatever class a file extension or clipboard format names.
class TPicture {
public:
    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // The picture held; nullptr when none.
    TGraphic* Graphic() const { return fGraphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    // The picture as a bitmap, replacing any other kind of picture by an empty bitmap.
    TBitmap& Bitmap();
    int Width() const { return fGraphic ? fGraphic->Width() : 0; }
    int Height() const { return fGraphic ? fGraphic->Height() : 0; }
    bool Empty() const { return !fGraphic || fGraphic->Empty(); }

    // Takes the class registered for the lower-case extension, else EInvalidGraphic
    // "Unknown picture file extension (.%s)".
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path);
    // From the clipboard: the first registered format present, else a bitmap.
    void PasteFromClipboard();
    void CopyToClipboard();
    // Copies source's picture (a new picture of its class); nullptr or empty: none.
    void Assign(const TPicture& source);

    std::function<void(TPicture& sender)> OnChange;

    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   std::string className, TGraphicFactory factory);
    // Binds a clipboard format, by the name its data carries in QMimeData, to a class.
    static void RegisterClipboardFormat(const std::string& formatName, std::string className,
                                        TGraphicFactory factory);
    static void UnregisterGraphicClass(const std::string& className);
    // The registered description of an extension ("" when none).
    static std::string FileFormatDescription(const std::string& extension);

private:
    void Changed();
    std::unique_ptr<TGraphic> fGraphic;
};

} // namespace platform
