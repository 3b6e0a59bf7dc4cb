#pragma once

// A GIF picture class for the platform picture system. Every frame keeps its compressed code
// stream exactly as read and is decoded into a bitmap only when its pixels are asked for;
// writing emits the stored code streams unchanged and encodes only frames made from bitmaps.
// Header data and frame code data are shared between copies.

#include "platform/gui/Bitmap.h"
#include "platform/gui/Graphic.h"
#include "platform/rtl/Stream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imaging {

using platform::TBitmap;
using platform::TColor;

struct TGIFColorTable {
    int32_t Count = 0;
    std::array<uint8_t, 768> Entries{}; // red, green, blue per entry, in file order
};

// Header data shared by copies of one picture.
struct TGIFData {
    std::vector<std::string> Comments;
    uint8_t AspectByte = 0;
    uint8_t BitsPerPixel = 0;
    uint8_t ColorResolution = 0;
    TGIFColorTable GlobalTable;
};

// The data of one frame, shared by copies of the frame.
struct TGIFItem {
    // Minimum code size byte, data sub-blocks with their length bytes, the 0 terminator.
    std::unique_ptr<platform::TMemoryStream> CodeStream;
    int32_t Width = 0;
    int32_t Height = 0;
    uint8_t PackedByte = 0;
    uint8_t BitsPerPixel = 0;
    TGIFColorTable Table;
};

enum TGIFExtensionKind : uint8_t { gekGraphicControl, gekPlainText, gekApplication, gekComment };

struct TExtension {
    TGIFExtensionKind Kind = gekGraphicControl;
    // One spare byte, then the block's fixed part as read, starting with its block-size byte.
    std::array<uint8_t, 14> Fixed{};
    std::vector<std::string> Lines; // one string per data sub-block
};

class TGIFImage;

class TGIFFrame {
public:
    explicit TGIFFrame(TGIFImage* owner);
    TGIFFrame(const TGIFFrame&) = delete;
    TGIFFrame& operator=(const TGIFFrame&) = delete;

    TGIFImage* Owner() const { return fOwner; }
    // The decoded pixels, built on first use.
    TBitmap& Bitmap();
    bool HasBitmap() const { return fBitmap != nullptr; }
    // 0 without bitmap and code stream, else the bitmap's size.
    int Width();
    int Height();
    // The Lines of the frame's last comment extension; nullptr when none. For writing, one is
    // created when missing.
    std::vector<std::string>* Comment(bool forWriting);

    void Draw(platform::TCanvas& canvas, const platform::TRect& rect, bool transparent);

    void Assign(const TGIFFrame* source);
    void Assign(const TGIFImage* source);
    void Assign(const platform::TGraphic* source);
    void Assign(const TBitmap& source);
    // Puts the frame's pixels (and key colour) into a bitmap.
    void AssignTo(TBitmap& dest);

    // Encodes the bitmap into a fresh code stream (colour-reduced when deeper than 8 bits).
    void EncodeFromBitmap();

    std::shared_ptr<TGIFItem> Item;
    std::vector<std::unique_ptr<TExtension>> Extensions;
    int32_t Left = 0;
    int32_t Top = 0;
    bool Interlaced = false;
    bool HasErrors = false;
    bool GrayOnly = false;
    TColor KeyColor = platform::clNone;
    uint16_t DelayMs = 0;
    uint8_t Disposal = 0;
    bool UsesLocalTable = false;

private:
    friend class TGIFImage;
    void MakeFresh();
    void DecodeBitmap();
    void SetBitmap(std::unique_ptr<TBitmap> bitmap);

    TGIFImage* fOwner;
    std::unique_ptr<TBitmap> fBitmap;
};

class TGIFImage : public platform::TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;

    std::string ClassName() const override { return "TGIFImage"; }

    void Draw(platform::TCanvas& canvas, const platform::TRect& rect) override;
    bool Empty() override;
    int Width() override;
    int Height() override;
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    std::vector<TColor> Palette() override;
    bool Transparent() override;
    void LoadFromStream(platform::TStream& stream) override;
    void SaveToStream(platform::TStream& stream) override;
    void ReadData(platform::TStream& stream) override;
    void WriteData(platform::TStream& stream) override;
    void LoadFromClipboardFormat(const QMimeData& data) override;
    void SaveToClipboardFormat(QMimeData& data) override;
    bool Equals(const platform::TGraphic* other) override;
    void Assign(const platform::TGraphic* source) override;
    void Assign(const TGIFFrame* source);
    void Assign(const TBitmap& source);
    bool AssignTo(platform::TGraphic* dest) const override;

    int Count() const { return int(FrameList.size()); }
    TGIFFrame& Frame(int index) { return *FrameList.at(size_t(index)); }
    int AppendFrame(const platform::TGraphic* graphic);
    int AppendFrame(const TBitmap& bitmap);
    // The bitmap of the current frame (frame 0 when out of range); without frames an empty
    // one-frame picture is made first.
    TBitmap& CurrentBitmap();

    // Resets the picture to no frames and a fresh header.
    void ResetImage();
    // Fills the picture from length bytes of stream.
    void ReadGIF(int64_t length, platform::TStream& stream, bool decodeFirst);
    // Appends the picture's GIF bytes, after a 32-bit little-endian length when asked.
    void WriteGIF(platform::TStream& stream, bool withLengthPrefix);
    // Largest Left + width and Top + height over the frames' stored sizes.
    void UpdateLogicalSize();

    std::shared_ptr<TGIFData> Header;
    uint8_t Version = 0; // 0 unknown, 1 "87a", 2 "89a"
    std::vector<std::unique_ptr<TGIFFrame>> FrameList;
    int32_t CurrentFrame = -1;
    uint16_t LogicalWidth = 0;
    uint16_t LogicalHeight = 0;
    TColor BackgroundKey = platform::clNone;
    bool LoopEnabled = false;
    uint16_t LoopCount = 1;
    bool HasErrors = false;
};

// True: damaged data is loaded and flagged instead of failing.
inline bool GIFTolerateErrors = true;

// The clipboard format name GIF pictures travel under.
inline constexpr const char* kGIFClipboardFormat = "GIF Image";

// Table entry index as a colour (red | green << 8 | blue << 16).
inline TColor GIFTableColor(const TGIFColorTable& table, int index) {
    const uint8_t* entry = table.Entries.data() + 3 * index;
    return platform::RGB(entry[0], entry[1], entry[2]);
}

// The first entry whose colour is key (clNone: none), or -1.
inline int GIFFindColor(const TGIFColorTable& table, TColor key) {
    if (key == platform::clNone)
        return -1;
    for (int i = 0; i < table.Count; ++i)
        if (GIFTableColor(table, i) == (key & 0xFFFFFF))
            return i;
    return -1;
}

// The smallest n >= 1 with 2^n >= count.
inline int GIFBitsFor(int count) {
    int bits = 1;
    while ((1 << bits) < count)
        ++bits;
    return bits;
}

// Bits for a colour count that is a power of 2 up to 256; else EInvalidGraphic.
int ColorsToBits(int count);

// Binds "gif" and the clipboard format to TGIFImage (counted: the first call registers, the
// last matching call to UnregisterGIFPictureClass unregisters).
void RegisterGIFPictureClass();
void UnregisterGIFPictureClass();

} // namespace imaging
