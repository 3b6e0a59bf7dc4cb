#pragma once

#include "imaging/core/hyiedefs.h"
#include "imaging/core/iebitmap_filebuffer.h"

#include "platform/gui/Color.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
enum TPixelFormat : uint8_t;
class TBitmap;
class TCanvas;
class TStream;
} // namespace platform

// The image library's pixel container and its base class.
//
// Storage (TIELocation):
//   ieMemory  one block, rows bottom-up (row y at Memory + RowLen * (Height - 1 - y)), or,
//             when one block cannot be had, row fragments, rows top-down;
//   ieFile    a temporary file, rows top-down (row y at byte y * RowLen), mapped shared into
//             memory: a row is its bytes in the file, the same address for every caller and
//             thread;
//   ieTBitmap a platform bitmap (platform::TBitmap), its own rows, top-down.
// Row 0 is the top row in every storage. A row address stays valid until the image is freed or
// laid out anew (Allocate, FreeImage, ChangeLocation, ChangeBitAlignment, ChangeWidth, ...), and
// every row of one image can be held at once.
//
// Failed allocations never raise: Allocate answers False and leaves the bitmap 0 x 0.
// A bitmap is changed by one thread at a time; several threads may read it at once (a view
// paints what a job saves). What a thread wrote into the rows is seen by every thread that
// waited for it, in every storage alike.
//
// The pixel-format conversions (ChangePixelFormat, ConvertCopyFrom) and the mask exchange
// (CopyFromMask, CopyToMask) are defined with the conversion routines in their own units
// (zazodedproc_routines*, hyiedefs_mask*), not in the iebitmap*.cpp files; CopyRectTo between
// two ie1g bitmaps and the filtered StretchRectTo run through those units' bit copy and
// resamplers.
namespace imaging {

class TIEBitmap;
class TIEDibbitmap;
class TIEMask;
struct TIERenderParams;

// Progress of a long operation, in percent 0..100. Sender is the component that reports
// (opaque here). Called on the thread that does the work.
using TIEProgressEvent = std::function<void(void* Sender, int32_t per)>;

// The record handed to every reader and writer: they set PerStep (percent per step) and call
// OnProgress with the integer part of their progress; they stop when *Aborting is True.
// Aborting points at the owner's flag, which outlives the record.
struct TIEProgressRecord {
    TIEProgressEvent OnProgress;
    void* Sender = nullptr;
    int32_t Step = 0;           // step counter
    int32_t OperationIndex = 0; // operation counters: this operation of OperationCount
    int32_t OperationCount = 0;
    double PerStep = 0;     // per-step percent
    double SecondScale = 0; // a second scale
    bool* Aborting = nullptr;
};

// Base of TIEBitmap and TIEDibbitmap: the twelve operations every pixel container answers.
class TIEBaseBitmap {
public:
    virtual ~TIEBaseBitmap() = default;

    // Address of row Row (0 is the top row); not range-checked.
    virtual uint8_t* GetScanline(int32_t Row) = 0;
    virtual int32_t GetBitCount() = 0;
    virtual int32_t GetHeight() = 0;
    virtual int32_t GetWidth() = 0;
    virtual TIEPixelFormat GetPixelFormat() = 0;
    virtual int32_t GetRowLen() = 0;
    virtual TIERGBPixel GetPaletteColor(int32_t Index) = 0;
    virtual void SetPaletteColor(int32_t Index, const TIERGBPixel& Color) = 0;
    virtual int32_t GetPaletteLength() = 0;
    virtual bool Allocate(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) = 0;
    virtual void Assign(TIEBaseBitmap* Source) = 0;
    virtual void CopyPaletteTo(TIEBaseBitmap* Dest) = 0;

    // The properties over the getters above.
    int32_t Width() { return GetWidth(); }
    int32_t Height() { return GetHeight(); }
    int32_t BitCount() { return GetBitCount(); }
    int32_t RowLen() { return GetRowLen(); }
    TIEPixelFormat PixelFormat() { return GetPixelFormat(); }
};

// Bits per pixel and channels of each TIEPixelFormat, by ordinal.
inline constexpr std::array<int32_t, 11> IEBitsPerPixel = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
inline constexpr std::array<int32_t, 11> IEChannelsPerPixel = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

// For tests: when set, a pixel block or fragment of that many bytes is refused as if memory
// ran out (huge real allocations abort under the address sanitizer).
inline std::function<bool(int64_t Bytes)> IEBitmapAllocationRefused;

class TIEBitmap final : public TIEBaseBitmap {
public:
    // Empty: 0 x 0, ieNoPixelFormat, Location ieFile (a wish: small images go to memory).
    TIEBitmap();
    TIEBitmap(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat); // CreateSized
    ~TIEBitmap() override;
    TIEBitmap(const TIEBitmap&) = delete;
    TIEBitmap& operator=(const TIEBitmap&) = delete;

    // An alpha channel: ie8g, filled with 255 (Full); ieTBitmap becomes ieMemory.
    static std::unique_ptr<TIEBitmap> CreateAsAlphaChannel(int32_t Width, int32_t Height,
                                                           TIELocation Location);

    // --- the base's operations ---
    uint8_t* GetScanline(int32_t Row) override;
    int32_t GetBitCount() override;
    int32_t GetHeight() override;
    int32_t GetWidth() override;
    TIEPixelFormat GetPixelFormat() override;
    int32_t GetRowLen() override;
    // The entry; an index outside the palette answers black.
    TIERGBPixel GetPaletteColor(int32_t Index) override;
    // Sets the entry (ignored outside the palette) and pushes the palette to the platform bitmap.
    void SetPaletteColor(int32_t Index, const TIERGBPixel& Color) override;
    int32_t GetPaletteLength() override { return int32_t(fPalette.size()); }
    // Unchanged size and format keep everything unless ReallocateNext; else frees the image
    // (with its alpha channel) and finds storage. False leaves 0 x 0. Contents undefined.
    bool Allocate(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) override;
    // From a TIEBitmap: size, format, pixels, palette and alpha channel (a source without alpha
    // removes this one's). Other sources are ignored.
    void Assign(TIEBaseBitmap* Source) override;
    // From a platform bitmap: CopyFromTBitmap.
    void Assign(platform::TBitmap* Source);
    void CopyPaletteTo(TIEBaseBitmap* Dest) override;
    int32_t GetChannelCount();
    int32_t ChannelCount() { return GetChannelCount(); }

    // --- storage ---
    TIELocation Location() const { return fLocation; }
    bool IsAlpha() const { return fIsAlpha; }
    bool EncapsulatedTBitmap() const { return fEncapsulatedTBitmap; }
    // Whether a platform bitmap (ieTBitmap) holds the pixel format: not ie32f, ieCMYK, ieRGB48
    // or ieCIELab.
    static bool TBitmapHolds(TIEPixelFormat Format);
    int32_t RowAlignment() const { return fRowAlignment; }
    int32_t FragmentCount() const { return int32_t(fFragments.size()); }
    int32_t RowsPerFragment() const { return fRowsPerFragment; }
    bool IsEmpty();
    void FreeImage(bool FreeAlpha);
    // Counts every change of the image: Allocate, FreeImage, each form of Assign, storage made in
    // a platform bitmap, the image handed away by TransferImageTo. Two readings that differ tell
    // that the code run between them gave the bitmap an image (or took its image away).
    uint32_t ImageChanges() const { return fImageChanges; }
    // Hands the whole storage to Dest (which frees its own image first); this one is left empty
    // with its Location and IsAlpha.
    void TransferImageTo(TIEBitmap* Dest);
    // As GetScanline: in every storage a row stays valid beside the others, so there is nothing to
    // record or to release; UnmapScanline and UnmapAllRows do nothing.
    uint8_t* MapScanline(int32_t Row);
    void UnmapScanline(int32_t) {}
    void UnmapAllRows() {}
    // Moves the pixels, palette kept, alpha channel kept where it is. When the new storage
    // cannot be had the image stays where it was.
    void ChangeLocation(TIELocation Location);
    // Sets the row alignment in bits (a positive multiple of 8); only an image in one ieMemory
    // block is laid out anew, other storages and other values keep 32.
    void ChangeBitAlignment(int32_t Bits);
    // The platform bitmap (moving the image there first); nil when it cannot be moved.
    platform::TBitmap* GetVclBitmap();
    platform::TCanvas* AcquireCanvas();
    // Wraps a caller's platform bitmap without copying (not owned; it must outlive the
    // wrapping). 15- and 16-bit bitmaps are converted to 24 bits first.
    void EncapsulateTBitmap(platform::TBitmap* Bitmap, bool FreeFirst);
    // Re-reads size and format of the platform bitmap (ieTBitmap storage only).
    void SyncFromTBitmap();

    // --- pixels ---
    uint8_t ReadPixel8(int32_t X, int32_t Y);
    void WritePixel8(int32_t X, int32_t Y, uint8_t Value);
    uint16_t ReadPixel16(int32_t X, int32_t Y);
    void WritePixel16(int32_t X, int32_t Y, uint16_t Value);
    float ReadPixel32f(int32_t X, int32_t Y);
    void WritePixel32f(int32_t X, int32_t Y, float Value);
    uint32_t ReadPixel32(int32_t X, int32_t Y);
    void WritePixel32(int32_t X, int32_t Y, uint32_t Value);
    TIERGBPixel ReadPixel24(int32_t X, int32_t Y);
    void WritePixel24(int32_t X, int32_t Y, const TIERGBPixel& Value);
    TIERGBPixel* Pixel24Address(int32_t X, int32_t Y);
    std::array<uint16_t, 3> ReadPixel48(int32_t X, int32_t Y);
    void WritePixel48(int32_t X, int32_t Y, const std::array<uint16_t, 3>& Value);
    // Own byte for an alpha channel, else the alpha channel's (created on demand: 255).
    uint8_t ReadAlpha(int32_t X, int32_t Y);
    void WriteAlpha(int32_t X, int32_t Y, uint8_t Value);
    TIERGBPixel ReadPixelAsRGB(int32_t X, int32_t Y);

    // --- fill and copy ---
    void Fill(double Value);
    void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Value);
    void CopyRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                    int32_t Width, int32_t Height);
    void MergeAlphaRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                          int32_t Width, int32_t Height);
    void MoveRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t DstX, int32_t DstY,
                  double FillValue);
    // As Assign, but keeps this alpha channel and RowAlignment; Full becomes False.
    void AssignImage(TIEBitmap* Source);
    // As Assign, but storage of the same size, pixel format and row alignment (not a platform
    // bitmap) is written over instead of allocated anew: a fresh allocation of a photograph
    // costs more than the copy itself.
    void AssignKeepingStorage(TIEBitmap* Source);
    // Imports a platform bitmap by its pixel format; the caller's bitmap is never changed.
    void CopyFromTBitmap(platform::TBitmap* Bitmap);
    void CopyFromDibbitmap(TIEDibbitmap* Dib);
    // Alpha plane from a mask (nil: Fill(255)) and back. Defined with the mask. A 1-bit mask
    // gives ie1g, except in an alpha channel, which takes it as levels 0 and 255 (ie8g).
    void CopyFromMask(TIEMask* Mask);
    void CopyToMask(TIEMask* Mask);

    // --- pixel-format conversion, defined with the conversion routines ---
    void ChangePixelFormat(TIEPixelFormat Format);
    void ConvertCopyFrom(TIEBitmap* Source);
    bool ConvertPixelFormat(TIEPixelFormat PixelFormat);

    // --- alpha channel ---
    // The alpha channel, created on first use; nil for an alpha channel itself. Owned here.
    TIEBitmap* EnsureAlphaChannel();
    bool HasAlphaChannel() const { return fAlphaChannel != nullptr; }
    // Makes Alpha the alpha channel (owned from now on; a previous one is freed). An alpha of
    // another size than the image is refused (and freed): it would be read past its rows.
    void AttachAlphaChannel(std::unique_ptr<TIEBitmap> Alpha);
    // Hands the alpha channel over to the caller (nil when there is none); the image has none
    // afterwards. Attaching it again gives it back unchanged.
    std::unique_ptr<TIEBitmap> DetachAlphaChannel() { return std::move(fAlphaChannel); }
    // With Merge and ie24RGB blends each pixel toward Background by its alpha; then frees the
    // alpha channel.
    void RemoveAlphaChannel(bool Merge, platform::TColor Background);
    void UpdateFullFlag();
    bool IsAllZero();

    // --- palette ---
    // The entries of an ie8p image (PaletteLength of them), nil when none.
    TIERGBPixel* Palette() { return fPalette.empty() ? nullptr : fPalette.data(); }
    void PushPaletteToTBitmap();

    // --- resize, stretch, raw stream ---
    // Crop or extend keeping the left columns / top rows (alpha channel too); new pixels 0. When
    // either cannot have its new size, image and alpha channel stay as they were.
    void ChangeWidth(int32_t NewWidth);
    void ChangeHeight(int32_t NewHeight);
    void ResizeCanvas(int32_t NewWidth, int32_t NewHeight, double Fill, int32_t AlphaFill,
                      int32_t HorizontalAlign, int32_t VerticalAlign);
    void AlignBeforeShrink(int32_t NewWidth, int32_t NewHeight, double Fill,
                           int32_t HorizontalAlign, int32_t VerticalAlign);
    void AlignAfterGrow(int32_t OldWidth, int32_t OldHeight, double Fill, int32_t HorizontalAlign,
                        int32_t VerticalAlign);
    // Draws the source rectangle into the destination rectangle of an ie24RGB Dest and writes
    // Dest's alpha channel over the drawn area.
    void StretchRectTo(TIEBitmap* Dest, int32_t DstX, int32_t DstY, int32_t DstWidth,
                       int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                       int32_t SrcHeight, TResampleFilter Filter, int32_t Transparency);
    // --- rendering (iebitmap_render.h) ---
    // Draws the source rectangle of this bitmap into Params.Dest. Never raises.
    void RenderToTIEBitmap(const TIERenderParams& Params);
    // The same into a 24-bit platform bitmap, wrapped without a copy (Params.Dest is ignored).
    void RenderToTBitmap(platform::TBitmap* Dest, const TIERenderParams& Params);
    // RenderToTIEBitmap with the alpha channel, without duplicated rows, update rectangle or
    // kept tables.
    void DrawToTIEBitmap(TIEBitmap* Dest, int32_t DstX, int32_t DstY, int32_t DstWidth,
                         int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                         int32_t SrcHeight, int32_t Transparency, TResampleFilter Filter,
                         uint8_t Operation);
    void DrawToTBitmap(platform::TBitmap* Dest, int32_t DstX, int32_t DstY, int32_t DstWidth,
                       int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                       int32_t SrcHeight, int32_t Transparency, TResampleFilter Filter,
                       uint8_t Operation);

    // The raw layout "TIEBITMAPRAW". With a Buffer it writes there (the caller provides room,
    // RawSize bytes) and advances Buffer; else into Stream at its position.
    void SaveRawToStream(uint8_t*& Buffer, platform::TStream* Stream);
    void SaveRawToStream(platform::TStream* Stream) {
        uint8_t* none = nullptr;
        SaveRawToStream(none, Stream);
    }
    int64_t RawSize();
    // Reads the layout from Buffer (Length bytes) or, with a nil Buffer, from Stream. False for
    // a wrong signature or bad header (bitmap unchanged) or a failure after it (bitmap empty).
    bool LoadRawFromStream(const uint8_t* Buffer, int64_t Length, platform::TStream* Stream);
    bool LoadRawFromStream(platform::TStream* Stream) {
        return LoadRawFromStream(nullptr, 0, Stream);
    }

    // --- plain settings ---
    int64_t FileThreshold;     // image bytes above which memory storage turns into file
    uint8_t MonoReduction = 1; // dither of reductions to ie1g: 0 ordered, 1 threshold
    int32_t UsedPaletteEntries = 256;
    double DisplayLow = 0, DisplayHigh = 0;
    std::array<int32_t, 4> ChannelShifts{};
    bool ChannelShiftsOn = false;
    int32_t Contrast = 0;
    uint8_t BlockAllocator = 2; // 0 heap, 1 global (zeroed), 2 heap below 1 MB else global
    bool ReallocateNext = true; // the next Allocate reallocates even when nothing changed
    int32_t UndoTag = 0;        // neither read nor set here
    bool Full = false;          // alpha channel: every value is 255

private:
    struct TBlock; // a pixel block with the allocator that made it
    uint32_t fImageChanges = 0;
    friend void IECopyColorTableToPalette(platform::TBitmap* Bitmap, TIEBitmap* Dest);

    // The platform layout that holds a pixel format; false for the formats it cannot hold.
    static bool TBitmapFormatOf(TIEPixelFormat Format, platform::TPixelFormat& Layout);
    bool AllocateStorage();
    bool AllocateOneBlock(int64_t Size);
    bool AllocateFragments();
    bool AllocateInFile(int64_t Size);
    bool AllocateTBitmap(int64_t Size);
    void SetLayout();
    void FreeStorage();
    bool MoveFileToMemory();
    bool CopyRowsFrom(TIEBaseBitmap& Source);
    bool Relayout(TIEBitmap& Old, TIELocation Location, int32_t Width, int32_t Height,
                  TIEPixelFormat PixelFormat);
    void TakeBackExtras(TIEBitmap& Old);
    void TakeColorTable(const platform::TBitmap& Bitmap);
    void AssignFrom(TIEBitmap& Source, bool ImageOnly, bool KeepStorage = false);
    void ChangeSize(int32_t NewWidth, int32_t NewHeight);
    bool ResizeImage(TIEBitmap& Before, int32_t NewWidth, int32_t NewHeight);
    void StretchFilteredTo(TIEBitmap* Dest, int32_t DstX, int32_t DstY, int32_t DstWidth,
                           int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                           int32_t SrcHeight, TResampleFilter Filter, int32_t Transparency);

    std::unique_ptr<TIEFileBuffer> fFileBuffer;
    std::vector<TIERGBPixel> fPalette;
    std::unique_ptr<TIEBitmap> fAlphaChannel;
    std::unique_ptr<TBlock> fBlock;
    uint8_t* fMemory = nullptr;
    std::unique_ptr<platform::TBitmap> fOwnedVclBitmap;
    platform::TBitmap* fVclBitmap = nullptr;
    int32_t fWidth = 0, fHeight = 0, fBitCount = 0, fChannelCount = 0, fRowLen = 0;
    TIEPixelFormat fPixelFormat = ieNoPixelFormat;
    bool fIsAlpha = false;
    TIELocation fLocation = ieFile;
    bool fEncapsulatedTBitmap = false;
    int32_t fRowAlignment = 32;
    std::vector<std::unique_ptr<TBlock>> fFragments;
    int32_t fRowsPerFragment = 0;
};

// The addresses of rows First..Last of a bitmap, for code that needs many rows of one bitmap at
// once.
class TIERowTable {
public:
    TIERowTable(TIEBitmap& Bitmap, int32_t First, int32_t Last);
    explicit TIERowTable(TIEBitmap& Bitmap) : TIERowTable(Bitmap, 0, Bitmap.Height() - 1) {}

    uint8_t* operator[](int32_t Row) const { return fRows[size_t(Row - fFirst)]; }
    // Row First at index 0.
    const std::vector<uint8_t*>& Rows() const { return fRows; }

private:
    const int32_t fFirst;
    std::vector<uint8_t*> fRows;
};

// True when every palette entry (ie8p) or pixel (ie24RGB, ieRGB48, ie32RGB) has equal red,
// green and blue; True for every other format.
bool IEIsGrayBitmap(TIEBitmap* Bitmap);

// Writes Count bytes of Data to Stream; sets Aborting (never clears it) when fewer were written.
// The library's file writers pass their abort flag.
void IESafeWrite(platform::TStream& Stream, bool& Aborting, const void* Data, int64_t Count);

// Copies the colour table of an 8-bit platform bitmap into the palette of an ie8p Dest;
// nothing for other bitmaps.
void IECopyColorTableToPalette(platform::TBitmap* Bitmap, TIEBitmap* Dest);

} // namespace imaging
