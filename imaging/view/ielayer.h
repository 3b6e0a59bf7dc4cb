#pragma once

#include "imaging/core/hyiedefs.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/Rect.h"

namespace platform {
class TStream;
}

// One layer of the image view: a bitmap placed at a position in background pixels, shown at
// its own size or a display size, with opacity, a combine operation and the flags that say how
// the mouse may handle it. Layer 0 shares the view's image.
namespace imaging {

class TIEBitmap;
class TZazodEdView;

class TIELayer {
public:
    // Sharing: the layer shows Bitmap and leaves it to its owner. Otherwise the layer owns a
    // new bitmap of Bitmap's geometry (size, pixel format, storage; contents undefined).
    TIELayer(TZazodEdView* Owner, bool ShareBitmap, TIEBitmap* Bitmap);
    virtual ~TIELayer();
    TIELayer(const TIELayer&) = delete;
    TIELayer& operator=(const TIELayer&) = delete;

    void SetDefaults();
    // Copies the display geometry, the pixels and the flags. User data is copied as bytes when
    // it has a size, so that each layer frees its own.
    void Assign(TIELayer* Source);

    TZazodEdView* Owner() const { return fOwner; }
    TIEBitmap* Bitmap() const { return fBitmap; }
    bool OwnsBitmap() const { return fOwnedBitmap != nullptr; }
    // Makes the layer show a bitmap it does not own; an own one is freed.
    void ShareBitmap(TIEBitmap* Bitmap);
    // Gives the layer a fresh own empty bitmap.
    void TakeOwnEmptyBitmap();

    // Display size in background pixels; 0 stands for the bitmap's size.
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    double Rotate() const { return fRotate; }
    // Whole turns are stored as 0.
    void SetRotate(double Value);

    // The layer record: its length, the ID, the display and lens settings, the name, the
    // rotation and, with WithBitmap, the bitmap in the raw layout. The user data is not
    // stored (its slot is written as 0 and skipped on reading).
    void WriteToStream(platform::TStream& Stream, bool WithBitmap);
    // Reads a record written by WriteToStream and leaves the stream at its end. A record whose
    // length lies below its fixed part or past the stream's end, or whose fields or bitmap do
    // not fit in that length, raises EReadError "Stream read error" with the layer unchanged.
    void ReadFromStream(platform::TStream& Stream);
    // Bytes of a layer record without name and bitmap: the least its length field can say.
    static constexpr int32_t RecordFixedSize = 123;
    // The ID as the layer record stores it, after the record's length field.
    std::array<uint8_t, 16> RecordID() const;

    // Client and layer-bitmap coordinates through the owner's mapping (floors, in integers).
    int32_t ClientToLayerX(int32_t X) const;
    int32_t ClientToLayerY(int32_t Y) const;
    int32_t LayerToClientX(int32_t X) const;
    int32_t LayerToClientY(int32_t Y) const;

    // The caller's data; with a size above 0 it is a block the layer frees (std::free).
    void* UserData = nullptr;
    int32_t UserDataSize = 0;
    // Replaces the user data by an own copy of Size bytes (none for 0).
    void SetUserDataBytes(const void* Bytes, int32_t Size);

    std::array<uint8_t, 16> LayerID{};
    int32_t Width = 0;
    int32_t Height = 0;
    double PivotX = 0.5;
    double PivotY = 0.5;
    bool Visible = true;
    bool BoxVisible = true;
    bool Selectable = true;
    bool Locked = false;
    bool ClipToBase = false;
    bool MaskLayer = false;
    bool ShadeOutside = false;
    int32_t Transparency = 255;
    int32_t PosX = 0;
    int32_t PosY = 0;
    uint8_t Operation = 0;
    TResampleFilter ResampleFilter = rfNone;
    bool UseOwnFilter = false;
    bool LensEnabled = false;
    double LensRate = 2.0;
    uint8_t LensShape = 0;
    uint8_t LensSource = 1;
    std::string Name;

    // Where the layer was last drawn (client coordinates) and from which source pixels.
    platform::TRect DisplayRect;
    platform::TRect DrawRect; // Left, Top, width, height
    platform::TRect SrcRect;  // Left, Top, width, height
    std::array<platform::TPoint, 4> RotatedCorners{};
    // Alpha combined with the mask layer above, dropped by the view's Update.
    std::unique_ptr<TIEBitmap> CachedMaskAlpha;

private:
    void FreeUserData();

    TZazodEdView* fOwner;
    TIEBitmap* fBitmap = nullptr;
    std::unique_ptr<TIEBitmap> fOwnedBitmap;
    double fRotate = 0;
};

} // namespace imaging
