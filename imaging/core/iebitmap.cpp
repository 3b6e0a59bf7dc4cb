// The image container: fields, allocation and release, row addressing in each storage, moving
// between storages and wrapping a platform bitmap.
#include "imaging/core/iebitmap.h"

#include "imaging/core/hyieutils_memory.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/hyieutils_system.h"

#include "platform/gui/Bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace imaging {

namespace {

// Fragments smaller than this are not worth splitting into further.
constexpr int64_t kMinFragmentBytes = 0xA00000;
// Threshold when the physical memory cannot be read.
constexpr int64_t kDefaultFileThreshold = 0x2000000;

// A threshold of -1 means none was set, so the limit is derived from physical memory divided by
// 1.3: with 13,000,000,000 bytes an image may take about 10,000,000,000 before it goes to a file.
// A memory reading of zero or less falls back to the fixed default.
int64_t DefaultFileThreshold() {
    if (IEStorageThreshold != -1)
        return IEStorageThreshold;
    const int64_t memory = IEGetPhysicalMemory(false);
    return memory > 0 ? int64_t(double(memory) / 1.3) : kDefaultFileThreshold;
}

} // namespace

// A pixel block with the allocator kind (BlockAllocator, or 1 for fragments) that made it.
struct TIEBitmap::TBlock {
    void* Data = nullptr;
    uint8_t Kind = 0;

    // Answers nil, without raising for a refused size, when bytes is zero or negative, when the
    // refusal hook says so, or when the allocator returns nothing. Callers treat nil as "try the
    // next kind of storage".
    static std::unique_ptr<TBlock> New(int64_t bytes, uint8_t kind) {
        if (bytes <= 0 || (IEBitmapAllocationRefused && IEBitmapAllocationRefused(bytes)))
            return nullptr;
        auto block = std::make_unique<TBlock>();
        block->Kind = kind;
        switch (kind) {
        case 0:
            block->Data = std::malloc(size_t(bytes));
            break;
        case 1:
            block->Data = IEGlobalAllocZeroed(bytes);
            break;
        default:
            // Every kind other than 0 and 1 is recorded as 2, so that the destructor's default
            // branch releases it with the counterpart of the allocator used here.
            block->Kind = 2;
            block->Data = IEAllocHeapOrGlobal(bytes);
            break;
        }
        return block->Data ? std::move(block) : nullptr;
    }
    ~TBlock() {
        switch (Kind) {
        case 0:
            std::free(Data);
            break;
        case 1:
            IEGlobalFreeAndNil(Data);
            break;
        default:
            IEFreeHeapOrGlobal(Data);
            break;
        }
    }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(Data); }
};

// On False the layout is left unset, so callers must test the answer before using it. ie16g is
// accepted although it maps to 8 bits; AllocateTBitmap then turns the image itself into ie8g.
bool TIEBitmap::TBitmapFormatOf(TIEPixelFormat format, platform::TPixelFormat& layout) {
    switch (format) {
    case ie1g:
        layout = platform::pf1bit;
        return true;
    case ie8p:
    case ie8g:
    case ie16g:
        layout = platform::pf8bit;
        return true;
    case ie24RGB:
        layout = platform::pf24bit;
        return true;
    case ie32RGB:
        layout = platform::pf32bit;
        return true;
    default:
        return false;
    }
}

bool TIEBitmap::TBitmapHolds(TIEPixelFormat Format) {
    platform::TPixelFormat layout;
    return TBitmapFormatOf(Format, layout);
}

TIEBitmap::TIEBitmap()
    : FileThreshold(DefaultFileThreshold()), fFileBuffer(std::make_unique<TIEFileBuffer>()) {}

TIEBitmap::TIEBitmap(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) : TIEBitmap() {
    Allocate(Width, Height, PixelFormat);
}

TIEBitmap::~TIEBitmap() {
    FreeImage(true);
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAsAlphaChannel(int32_t Width, int32_t Height,
                                                           TIELocation Location) {
    auto alpha = std::make_unique<TIEBitmap>();
    alpha->fIsAlpha = true;
    // An alpha channel keeps its own storage, so a request for a platform bitmap is turned into
    // memory before Allocate reads the location.
    alpha->fLocation = Location == ieTBitmap ? ieMemory : Location;
    alpha->Allocate(Width, Height, ie8g);
    alpha->Fill(255);
    return alpha;
}

// ---- getters (the platform bitmap is the truth in ieTBitmap storage) ----

int32_t TIEBitmap::GetBitCount() {
    SyncFromTBitmap();
    return fBitCount;
}
int32_t TIEBitmap::GetChannelCount() {
    SyncFromTBitmap();
    return fChannelCount;
}
int32_t TIEBitmap::GetHeight() {
    SyncFromTBitmap();
    return fHeight;
}
int32_t TIEBitmap::GetWidth() {
    SyncFromTBitmap();
    return fWidth;
}
TIEPixelFormat TIEBitmap::GetPixelFormat() {
    SyncFromTBitmap();
    return fPixelFormat;
}
int32_t TIEBitmap::GetRowLen() {
    SyncFromTBitmap();
    return fRowLen;
}

bool TIEBitmap::IsEmpty() {
    SyncFromTBitmap();
    return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0;
}

// ---- allocation ----

bool TIEBitmap::Allocate(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
    ++fImageChanges;
    // A size stored without storage (a resize of a freed image) is no image to keep.
    if (!ReallocateNext && !IsEmpty() && Width == fWidth && Height == fHeight &&
        PixelFormat == fPixelFormat)
        return true;
    // A wrapped platform bitmap must survive here: FreeImage would forget the caller's bitmap,
    // whereas AllocateTBitmap is meant to resize that same object in place. Only the alpha
    // channel, which fitted the former size, is dropped.
    if (fEncapsulatedTBitmap && fLocation == ieTBitmap)
        fAlphaChannel.reset();
    else
        FreeImage(true);
    // Set after the release above, because FreeImage zeroes the size; AllocateStorage takes its
    // input from these fields.
    fWidth = Width;
    fHeight = Height;
    fPixelFormat = PixelFormat;
    const bool allocated = AllocateStorage();
    if (!allocated)
        FreeImage(true); // also a platform bitmap made or wrapped before the refusal
    ReallocateNext = false;
    return allocated;
}

// Derives the bit count, channel count and row length from format, width and row alignment. It has
// to run again whenever one of those changes, since row addresses are computed from fRowLen. The
// format test keeps the index inside the two tables.
void TIEBitmap::SetLayout() {
    fBitCount = fPixelFormat <= ie32RGB ? IEBitsPerPixel[fPixelFormat] : 0;
    fChannelCount = fPixelFormat <= ie32RGB ? IEChannelsPerPixel[fPixelFormat] : 0;
    fRowLen = IEBitmapRowLength(fWidth, fBitCount, fRowAlignment);
}

bool TIEBitmap::AllocateStorage() {
    if (fWidth < 1 || fHeight < 1 || fPixelFormat == ieNoPixelFormat || fPixelFormat > ie32RGB)
        return false;
    if (fPixelFormat == ie8p)
        fPalette.assign(256, TIERGBPixel{0, 0, 0});
    SetLayout();
    if (fRowLen <= 0)
        return false;
    // The product needs 64 bits: 40000 rows of 120000 bytes are 4,800,000,000 bytes, more than an
    // int32_t holds.
    const int64_t size = int64_t(fRowLen) * int64_t(fHeight);
    // The location is only a wish between memory and file. With a threshold of 100 MB, a 30 MB
    // image asked for in a file goes to memory and a 200 MB image asked for in memory goes to a
    // file; a size equal to the threshold stays where it was asked for. A platform bitmap is not
    // redirected.
    if (fLocation == ieFile && size < FileThreshold)
        fLocation = ieMemory;
    else if (fLocation == ieMemory && size > FileThreshold)
        fLocation = ieFile;
    // Remembers a failed file, so that running out of memory afterwards ends in failure instead of
    // a second attempt at the same file.
    bool fileTried = false;
    if (fLocation == ieFile) {
        if (AllocateInFile(size)) {
            Full = false;
            return true;
        }
        fileTried = true;
        fLocation = ieMemory;
    }
    if (fLocation == ieMemory) {
        // The order runs from the simplest storage to the last resort: one block, then fragments,
        // then a file even below the threshold.
        if (!AllocateOneBlock(size) && !AllocateFragments()) {
            fLocation = ieFile;
            if (fileTried || !AllocateInFile(size))
                return false;
        }
    } else if (!AllocateTBitmap(size)) {
        return false;
    }
    Full = false;
    return true;
}

bool TIEBitmap::AllocateOneBlock(int64_t Size) {
    // The 128 extra bytes leave room to move the first row up to a 64-byte boundary. At most 63
    // are skipped, so at least 65 remain behind the last row.
    fBlock = TBlock::New(Size + 128, BlockAllocator);
    if (!fBlock)
        return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(fBlock->Data);
    // A block starting 16 bytes past a boundary is entered at offset 48; one already aligned gives
    // 64 % 64 = 0 and is entered at its start. fBlock keeps the unshifted address, which is the
    // one to be freed.
    fMemory = fBlock->Bytes() + ((64 - start % 64) % 64);
    return true;
}

// Tries 4 equal fragments, then 8, 16 and so on, until a complete set can be had. The rows are
// rounded up: 1000 rows give 250, 125, then 63 per fragment, and 16 * 63 = 1008 leaves the last
// one partly unused. Equal sizes let GetScanline find a row by division.
bool TIEBitmap::AllocateFragments() {
    for (int64_t count = 4;; count *= 2) {
        fRowsPerFragment = int32_t((fHeight + count - 1) / count);
        const int64_t fragmentSize = int64_t(fRowsPerFragment) * fRowLen;
        // The first try with 4 fragments is made however small they are; later ones stop once a
        // fragment would fall below the minimum.
        if (fragmentSize < kMinFragmentBytes && count > 4)
            break;
        fFragments.clear();
        for (int64_t i = 0; i < count; ++i) {
            auto fragment = TBlock::New(fragmentSize, 1);
            if (!fragment)
                break;
            fFragments.push_back(std::move(fragment));
        }
        if (int64_t(fFragments.size()) == count)
            return true;
        // An incomplete set is released before the next round, so that its memory is available to
        // the smaller fragments.
        fFragments.clear();
        if (count * 2 >= fHeight)
            break;
    }
    fRowsPerFragment = 0;
    return false;
}

bool TIEBitmap::AllocateInFile(int64_t Size) {
    return fFileBuffer->AllocateFile("IMG", Size);
}

bool TIEBitmap::AllocateTBitmap(int64_t Size) {
    ++fImageChanges;
    platform::TPixelFormat layout;
    if (Size > IEGetPhysicalMemory(false) || !TBitmapFormatOf(fPixelFormat, layout))
        return false;
    if (fPixelFormat == ie16g) {
        // A platform bitmap has no 16-bit gray layout.
        fPixelFormat = ie8g;
        // The row length was computed for 16 bits per pixel and must follow the change to 8.
        // CopyRowsFrom recognises this case by the two formats and takes the high bytes.
        SetLayout();
    }
    try {
        if (!fEncapsulatedTBitmap) {
            fOwnedVclBitmap = std::make_unique<platform::TBitmap>();
            fVclBitmap = fOwnedVclBitmap.get();
        }
        // At 1 x 1 the change of pixel format has a single pixel to deal with instead of the whole
        // former image, whose contents Allocate does not keep.
        fVclBitmap->SetSize(1, 1);
        fVclBitmap->SetPixelFormat(layout);
        fVclBitmap->SetSize(fWidth, fHeight);
        // SyncFromTBitmap tells ie8g from ie8p by this colour table; without it the next getter
        // would report a palette image.
        if (fPixelFormat == ie8g)
            IESetGrayColorTable(*fVclBitmap);
    } catch (const std::exception&) {
        // Rows too long for the platform bitmap, or no memory for them.
        return false;
    }
    return true;
}

// Releases every kind of storage whatever fLocation says, so it also cleans up after an attempt
// that stopped halfway. A wrapped platform bitmap belongs to the caller and is merely forgotten.
void TIEBitmap::FreeStorage() {
    fFileBuffer->Close();
    fBlock.reset();
    fMemory = nullptr;
    if (!fEncapsulatedTBitmap)
        fOwnedVclBitmap.reset();
    fVclBitmap = nullptr;
    fFragments.clear();
    fRowsPerFragment = 0;
}

// Pixel format, location, row alignment and the alpha marker survive, so a later Allocate starts
// from the same wishes. With FreeAlpha False the alpha channel stays attached to an image that is
// now 0 x 0.
void TIEBitmap::FreeImage(bool FreeAlpha) {
    ++fImageChanges;
    if (FreeAlpha)
        fAlphaChannel.reset();
    fPalette.clear();
    // Must come before fEncapsulatedTBitmap is cleared below, because FreeStorage reads that flag
    // to decide who owns the platform bitmap.
    FreeStorage();
    fWidth = fHeight = fRowLen = fBitCount = fChannelCount = 0;
    Full = false;
    fEncapsulatedTBitmap = false;
}

// Moves ownership without copying pixels, so row addresses stay the same under Dest. A nil Dest or
// the bitmap itself is ignored; freeing Dest first would otherwise destroy the image to be moved.
// FileThreshold and the display settings are not handed over.
void TIEBitmap::TransferImageTo(TIEBitmap* Dest) {
    if (!Dest || Dest == this)
        return;
    ++fImageChanges;
    Dest->FreeImage(true);
    Dest->fWidth = std::exchange(fWidth, 0);
    Dest->fHeight = std::exchange(fHeight, 0);
    Dest->fBitCount = std::exchange(fBitCount, 0);
    Dest->fChannelCount = std::exchange(fChannelCount, 0);
    Dest->fRowLen = std::exchange(fRowLen, 0);
    Dest->fPixelFormat = std::exchange(fPixelFormat, ieNoPixelFormat);
    Dest->fPalette = std::move(fPalette);
    fPalette.clear();
    Dest->fAlphaChannel = std::move(fAlphaChannel);
    Dest->fIsAlpha = fIsAlpha;
    Dest->fBlock = std::move(fBlock);
    Dest->fMemory = std::exchange(fMemory, nullptr);
    Dest->fOwnedVclBitmap = std::move(fOwnedVclBitmap);
    Dest->fVclBitmap = std::exchange(fVclBitmap, nullptr);
    Dest->fLocation = fLocation;
    Dest->Full = std::exchange(Full, false);
    Dest->fEncapsulatedTBitmap = std::exchange(fEncapsulatedTBitmap, false);
    Dest->fFragments = std::move(fFragments);
    fFragments.clear();
    Dest->fRowsPerFragment = std::exchange(fRowsPerFragment, 0);
    // This bitmap gets a fresh file buffer at once, since FreeStorage and AllocateInFile use
    // fFileBuffer without testing it for nil.
    Dest->fFileBuffer = std::exchange(fFileBuffer, std::make_unique<TIEFileBuffer>());
    Dest->MonoReduction = MonoReduction;
    Dest->fRowAlignment = fRowAlignment;
    Dest->BlockAllocator = BlockAllocator;
    ReallocateNext = true;
}

// ---- rows ----

uint8_t* TIEBitmap::GetScanline(int32_t Row) {
    switch (fLocation) {
    case ieMemory:
        // One block is stored bottom-up: with 100 rows of 32 bytes, row 0 lies at offset 3168 and
        // row 99 at offset 0.
        if (fMemory)
            return fMemory + int64_t(fRowLen) * (fHeight - 1 - Row);
        if (fFragments.empty())
            return nullptr;
        // With 63 rows per fragment, row 130 is row 4 of fragment 2, since 130 = 2 * 63 + 4.
        // Inside a fragment the rows run top-down.
        return fFragments[Row / fRowsPerFragment]->Bytes() +
               int64_t(Row % fRowsPerFragment) * fRowLen;
    case ieFile:
        return fFileBuffer->Map(int64_t(Row) * fRowLen, fRowLen);
    case ieTBitmap:
        return fVclBitmap ? fVclBitmap->ScanLine(Row) : nullptr;
    }
    return nullptr;
}

uint8_t* TIEBitmap::MapScanline(int32_t Row) {
    return GetScanline(Row);
}

// The addresses are taken once, here, so the table must not outlive the bitmap's present layout.
// Last below First, as for an empty bitmap, gives an empty table.
TIERowTable::TIERowTable(TIEBitmap& Bitmap, int32_t First, int32_t Last) : fFirst(First) {
    for (int32_t y = First; y <= Last; ++y)
        fRows.push_back(Bitmap.GetScanline(y));
}

// The file refused rows written into it (a full disk): the image leaves it for memory, as an
// image goes to memory when its file cannot be made. The contents are undefined then. False when
// memory cannot hold it either, leaving no storage.
bool TIEBitmap::MoveFileToMemory() {
    ++fImageChanges;
    fFileBuffer->Close();
    fLocation = ieMemory;
    const int64_t size = int64_t(fRowLen) * fHeight;
    // Calls the memory allocators directly, because AllocateStorage would send an image above
    // FileThreshold back to the file.
    return AllocateOneBlock(size) || AllocateFragments();
}

// Copies every row that both have, the shorter row length, from Source into this bitmap. A
// 16-bit gray source going into 8 bits gives its high bytes. False when the rows found no room
// (the file refused them and memory had none): the image has no storage then.
bool TIEBitmap::CopyRowsFrom(TIEBaseBitmap& Source) {
    const int32_t height = std::min(fHeight, Source.GetHeight());
    const bool highBytes = Source.GetPixelFormat() == ie16g && fPixelFormat == ie8g;
    const int32_t length = std::min(fRowLen, Source.GetRowLen());
    const int32_t width = std::min(fWidth, Source.GetWidth());
    // The direct write takes fRowLen bytes from each source row, so it is used only when the
    // source rows are at least that long and need no conversion. Other cases go through the mapped
    // rows below.
    if (fLocation == ieFile && !highBytes && length == fRowLen && fFileBuffer->IsAllocated() &&
        height > 0) {
        // Whole rows into the file, written through it in one go.
        std::vector<const uint8_t*> rows(static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y)
            rows[size_t(y)] = Source.GetScanline(y);
        if (fFileBuffer->WriteBlocks(0, rows, fRowLen))
            return true;
        // After the move nothing of the image is in place yet, so control falls through to the
        // loop, which copies all rows again from row 0.
        if (!MoveFileToMemory())
            return false;
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = Source.GetScanline(y);
        uint8_t* to = GetScanline(y);
        if (highBytes) {
            for (int32_t x = 0; x < width; ++x)
                to[x] = from[2 * x + 1];
        } else {
            std::memcpy(to, from, size_t(length));
        }
    }
    return true;
}

// ---- storage changes ----

// Hands the image to Old and allocates this bitmap anew in Location; when that fails the image
// comes back from Old unchanged and the answer is False.
bool TIEBitmap::Relayout(TIEBitmap& Old, TIELocation Location, int32_t Width, int32_t Height,
                         TIEPixelFormat PixelFormat) {
    ReallocateNext = true;
    TransferImageTo(&Old);
    // Set only after the transfer, which has handed the former location to Old; that is how the
    // transfer back on failure restores it too.
    fLocation = Location;
    if (Allocate(Width, Height, PixelFormat))
        return true;
    Old.TransferImageTo(this);
    return false;
}

// Takes back what a Relayout handed to Old besides the pixels: palette, alpha channel, Full.
void TIEBitmap::TakeBackExtras(TIEBitmap& Old) {
    if (fPixelFormat == ie8p && Old.fPalette.size() == fPalette.size())
        fPalette = Old.fPalette;
    // The new allocation started with a black palette, so a platform bitmap has to receive the
    // restored entries as well.
    PushPaletteToTBitmap();
    fIsAlpha = Old.fIsAlpha;
    Full = Old.Full;
    fAlphaChannel = std::move(Old.fAlphaChannel);
}

void TIEBitmap::ChangeLocation(TIELocation Location) {
    if (Location == fLocation)
        return;
    ReallocateNext = true;
    // With no pixels to move, only the wish is recorded for the next Allocate, and an alpha
    // channel stays.
    if (IsEmpty()) {
        FreeImage(false);
        fLocation = Location;
        return;
    }
    TIEBitmap old;
    // The size and format go in by value, which matters because Relayout zeroes these fields
    // before it allocates. FileThreshold still applies, so the image may end up in another
    // location than the one asked for.
    if (!Relayout(old, Location, fWidth, fHeight, fPixelFormat))
        return;
    if (!CopyRowsFrom(old)) {
        // The copy fails only after the new storage is lost, but old still holds the complete
        // image, which therefore comes back as it was.
        old.TransferImageTo(this);
        return;
    }
    TakeBackExtras(old);
}

void TIEBitmap::ChangeBitAlignment(int32_t Bits) {
    if (Bits == fRowAlignment || Bits <= 0 || Bits % 8 != 0)
        return;
    ReallocateNext = true;
    // Fragments, files and platform bitmaps keep their rows, so this returns before fRowAlignment
    // is touched.
    if (fLocation != ieMemory || !fFragments.empty())
        return;
    const int32_t oldAlignment = fRowAlignment;
    // Must be set before Relayout, whose allocation computes the new row length from it.
    fRowAlignment = Bits;
    if (IsEmpty())
        return;
    TIEBitmap old;
    if (!Relayout(old, fLocation, fWidth, fHeight, fPixelFormat)) {
        // The transfer to old and back carried the new alignment along, so the former value has to
        // be restored by hand to match the unchanged rows.
        fRowAlignment = oldAlignment;
        return;
    }
    if (!CopyRowsFrom(old)) {
        old.TransferImageTo(this);
        fRowAlignment = oldAlignment;
        return;
    }
    TakeBackExtras(old);
}

platform::TBitmap* TIEBitmap::GetVclBitmap() {
    ChangeLocation(ieTBitmap);
    // The location is tested again because the move can fail, for instance for ieCMYK. An empty
    // image does change location but has no platform bitmap yet, so the answer is nil there too.
    return fLocation == ieTBitmap ? fVclBitmap : nullptr;
}

platform::TCanvas* TIEBitmap::AcquireCanvas() {
    platform::TBitmap* bitmap = GetVclBitmap();
    return bitmap ? &bitmap->Canvas() : nullptr;
}

void TIEBitmap::EncapsulateTBitmap(platform::TBitmap* Bitmap, bool FreeFirst) {
    FreeImage(FreeFirst);
    if (!Bitmap)
        return;
    fVclBitmap = Bitmap;
    fEncapsulatedTBitmap = true;
    fLocation = ieTBitmap;
    // FreeImage left the size at 0 x 0, so this takes over the size and format of the wrapped
    // bitmap and fits an alpha channel kept by FreeFirst False to it.
    SyncFromTBitmap();
}

// Brings the container's fields in line with a platform bitmap that may have been resized or
// reformatted through its own interface. The size, format and row getters call it first; in other
// storages it returns at once.
void TIEBitmap::SyncFromTBitmap() {
    if (fLocation != ieTBitmap || !fVclBitmap)
        return;
    platform::TBitmap& bitmap = *fVclBitmap;
    // 15- and 16-bit rows are no container format.
    if (bitmap.PixelFormat() == platform::pf15bit || bitmap.PixelFormat() == platform::pf16bit)
        bitmap.SetPixelFormat(platform::pf24bit);
    TIEPixelFormat format;
    switch (bitmap.PixelFormat()) {
    case platform::pf1bit:
        format = ie1g;
        break;
    case platform::pf8bit:
        // Both kinds have 8 bits, so the colour table decides; an alpha channel counts as gray
        // whatever its table holds.
        format = fIsAlpha || IEHasGrayColorTable(bitmap) ? ie8g : ie8p;
        break;
    case platform::pf32bit:
        format = ie32RGB;
        break;
    default:
        format = ie24RGB;
        break;
    }
    if (bitmap.Width() != fWidth || bitmap.Height() != fHeight || format != fPixelFormat) {
        // Worked out before the fields are overwritten, because a mere change of format must leave
        // the alpha channel alone.
        const bool resized = bitmap.Width() != fWidth || bitmap.Height() != fHeight;
        fWidth = bitmap.Width();
        fHeight = bitmap.Height();
        fPixelFormat = format;
        SetLayout();
        if (resized && fAlphaChannel) {
            fAlphaChannel->ResizeCanvas(fWidth, fHeight, 255, 255, 0, 0);
            // An alpha channel that could not follow would be read past its rows.
            if (fAlphaChannel->GetWidth() != fWidth || fAlphaChannel->GetHeight() != fHeight)
                fAlphaChannel.reset();
        }
    }
    if (fPixelFormat == ie8p) {
        if (fPalette.size() != 256)
            fPalette.assign(256, TIERGBPixel{0, 0, 0});
        TakeColorTable(bitmap);
    } else {
        fPalette.clear(); // the platform bitmap left its 8-bit layout behind the container's back
    }
}

} // namespace imaging
