// The raw bitmap layout "TIEBITMAPRAW" in which layer streams, the clipboard's raw format and
// undo copies store a TIEBitmap with its alpha channel and display settings. All integers are
// little-endian, with no padding between fields:
//   "TIEBITMAPRAW", version (int32, 0), palette length n (int32), n x (blue, green, red),
//   Width, Height (int32), PixelFormat (byte), Full (byte), UsedPaletteEntries (int32),
//   DisplayLow, DisplayHigh (double), ChannelShifts (4 x int32), ChannelShiftsOn (byte),
//   Contrast, RowAlignment (int32), the rows (top first, RowLen bytes each, padding included),
//   an alpha flag (byte); with alpha: the alpha rows (32-bit aligned) and the alpha's Full.
#include "imaging/core/iebitmap.h"

#include "imaging/core/hyieutils_numeric.h"

#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

namespace imaging {

namespace {

constexpr char kSignature[12] = {'T', 'I', 'E', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
// The fields after the palette, Width to RowAlignment.
constexpr int64_t kFieldsSize = 55;
constexpr int64_t kHeaderSize = 20; // signature, version, palette length

// Where the layout goes: a caller's buffer (advanced as it is written) or a stream.
class TRawWriter {
public:
    TRawWriter(uint8_t*& buffer, platform::TStream* stream) : fBuffer(buffer), fStream(stream) {}
    void Write(const void* data, int64_t count) {
        if (count <= 0)
            return;
        if (fBuffer) {
            std::memcpy(fBuffer, data, size_t(count));
            fBuffer += count;
        } else {
            fStream->WriteBuffer(data, count);
        }
    }
    // Grows a stream by Count bytes ahead of writing them, keeping its position; best effort.
    void Reserve(int64_t count) {
        if (fBuffer || !fStream)
            return;
        try {
            const int64_t position = fStream->Position();
            const int64_t size = fStream->Size() + count;
            if (size < IEGetPhysicalMemory(true))
                fStream->SetSize(size);
            fStream->SetPosition(position);
        } catch (const std::exception&) {
        }
    }

private:
    uint8_t*& fBuffer;
    platform::TStream* fStream;
};

// Where the layout comes from: a buffer of known length or a stream. Every read is checked.
class TRawReader {
public:
    TRawReader(const uint8_t* buffer, int64_t length, platform::TStream* stream)
        : fBuffer(buffer), fLeft(length), fStream(stream) {}
    bool Read(void* data, int64_t count) {
        if (count < 0 || count > Remaining())
            return false;
        if (fBuffer) {
            std::memcpy(data, fBuffer, size_t(count));
            fBuffer += count;
            fLeft -= count;
            return true;
        }
        try {
            return fStream->Read(data, count) == count;
        } catch (const std::exception&) {
            return false;
        }
    }
    int64_t Remaining() {
        if (fBuffer)
            return fLeft;
        try {
            return fStream->Size() - fStream->Position();
        } catch (const std::exception&) {
            return 0;
        }
    }

private:
    const uint8_t* fBuffer;
    int64_t fLeft;
    platform::TStream* fStream;
};

// Writes Height rows of a bitmap, each cut or zero-padded to RowLen bytes.
void WriteRows(TIEBitmap& bitmap, int32_t rowLen, TRawWriter& writer) {
    const int32_t own = bitmap.RowLen();
    std::vector<uint8_t> padded(rowLen > own ? size_t(rowLen) : 0);
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        if (padded.empty()) {
            writer.Write(row, rowLen);
        } else {
            std::memcpy(padded.data(), row, size_t(own));
            writer.Write(padded.data(), rowLen);
        }
    }
}

// Reads Height rows of RowLen bytes each into a bitmap whose rows may be of another length.
bool ReadRows(TIEBitmap& bitmap, int32_t rowLen, TRawReader& reader) {
    const int32_t own = bitmap.RowLen();
    std::vector<uint8_t> row(static_cast<size_t>(rowLen));
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint8_t* to = bitmap.GetScanline(y);
        if (rowLen == own) {
            if (!reader.Read(to, rowLen))
                return false;
            continue;
        }
        if (!reader.Read(row.data(), rowLen))
            return false;
        std::memcpy(to, row.data(), size_t(std::min(rowLen, own)));
    }
    return true;
}

int32_t AlphaRowLen(int32_t width) {
    return IEBitmapRowLength(width, 8, 32);
}

// The palette the layout holds: an ie8p image's, none for other formats.
std::span<const TIERGBPixel> SavedPalette(TIEBitmap& bitmap) {
    if (bitmap.PixelFormat() != ie8p || !bitmap.Palette())
        return {};
    return {bitmap.Palette(), size_t(bitmap.GetPaletteLength())};
}

} // namespace

int64_t TIEBitmap::RawSize() {
    int64_t size = kHeaderSize + 3 * int64_t(SavedPalette(*this).size()) + kFieldsSize +
                   int64_t(GetRowLen()) * fHeight + 1;
    if (fAlphaChannel)
        size += int64_t(AlphaRowLen(fWidth)) * fHeight + 1;
    return size;
}

void TIEBitmap::SaveRawToStream(uint8_t*& Buffer, platform::TStream* Stream) {
    if (!Buffer && !Stream)
        return;
    TRawWriter writer(Buffer, Stream);
    const int32_t width = GetWidth(), height = fHeight, rowLen = fRowLen;
    const std::span<const TIERGBPixel> palette = SavedPalette(*this);
    std::vector<uint8_t> header(size_t(kHeaderSize + 3 * palette.size() + kFieldsSize));
    uint8_t* p = header.data();
    std::memcpy(p, kSignature, sizeof kSignature);
    platform::PutLE32(p + 12, 0);
    platform::PutLE32(p + 16, uint32_t(palette.size()));
    p += kHeaderSize;
    for (const TIERGBPixel& entry : palette) {
        *p++ = entry.b;
        *p++ = entry.g;
        *p++ = entry.r;
    }
    platform::PutLE32(p, uint32_t(width));
    platform::PutLE32(p + 4, uint32_t(height));
    p[8] = fPixelFormat;
    p[9] = Full ? 1 : 0;
    platform::PutLE32(p + 10, uint32_t(UsedPaletteEntries));
    platform::PutLEDouble(p + 14, DisplayLow);
    platform::PutLEDouble(p + 22, DisplayHigh);
    for (int i = 0; i < 4; ++i)
        platform::PutLE32(p + 30 + 4 * i, uint32_t(ChannelShifts[size_t(i)]));
    p[46] = ChannelShiftsOn ? 1 : 0;
    platform::PutLE32(p + 47, uint32_t(Contrast));
    platform::PutLE32(p + 51, uint32_t(fRowAlignment));
    writer.Write(header.data(), int64_t(header.size()));

    writer.Reserve(int64_t(rowLen) * height);
    WriteRows(*this, rowLen, writer);
    const uint8_t hasAlpha = fAlphaChannel ? 1 : 0;
    writer.Write(&hasAlpha, 1);
    if (!hasAlpha)
        return;
    writer.Reserve(int64_t(AlphaRowLen(width)) * height);
    WriteRows(*fAlphaChannel, AlphaRowLen(width), writer);
    const uint8_t alphaFull = fAlphaChannel->Full ? 1 : 0;
    writer.Write(&alphaFull, 1);
}

bool TIEBitmap::LoadRawFromStream(const uint8_t* Buffer, int64_t Length,
                                  platform::TStream* Stream) {
    if (!Buffer && !Stream)
        return false;
    TRawReader reader(Buffer, Length, Stream);
    uint8_t start[kHeaderSize];
    if (!reader.Read(start, kHeaderSize) || std::memcmp(start, kSignature, 12) != 0)
        return false;
    const int32_t version = int32_t(platform::GetLE32(start + 12));
    const int32_t paletteLength = int32_t(platform::GetLE32(start + 16));
    if (version < 0 || paletteLength < 0 || paletteLength > 256)
        return false;
    std::vector<uint8_t> fields(size_t(3 * paletteLength + kFieldsSize));
    if (!reader.Read(fields.data(), int64_t(fields.size())))
        return false;
    const uint8_t* p = fields.data() + 3 * paletteLength;
    const int32_t width = int32_t(platform::GetLE32(p));
    const int32_t height = int32_t(platform::GetLE32(p + 4));
    const uint8_t format = p[8];
    const uint8_t full = p[9];
    const int32_t alignment = int32_t(platform::GetLE32(p + 51));
    const bool empty = width == 0 || height == 0 || format == ieNoPixelFormat;
    const int32_t rowLen = format <= ie32RGB && alignment > 0
                               ? IEBitmapRowLength(width, IEBitsPerPixel[format], alignment)
                               : 0;
    const bool valid = width >= 0 && height >= 0 && format <= ie32RGB && full <= 1 && p[46] <= 1 &&
                       alignment > 0 && alignment % 8 == 0 &&
                       (paletteLength == 0 || format == ie8p) && (empty || rowLen > 0) &&
                       int64_t(rowLen) * height <= reader.Remaining();
    if (!valid)
        return false;

    ChangeBitAlignment(alignment);
    if (!empty && !Allocate(width, height, TIEPixelFormat(format))) {
        FreeImage(true);
        return false;
    }
    if (empty) {
        FreeImage(true);
        fPixelFormat = TIEPixelFormat(format);
    }
    Full = full != 0;
    UsedPaletteEntries = int32_t(platform::GetLE32(p + 10));
    DisplayLow = platform::GetLEDouble(p + 14);
    DisplayHigh = platform::GetLEDouble(p + 22);
    for (int i = 0; i < 4; ++i)
        ChannelShifts[size_t(i)] = int32_t(platform::GetLE32(p + 30 + 4 * i));
    ChannelShiftsOn = p[46] != 0;
    Contrast = int32_t(platform::GetLE32(p + 47));
    for (int32_t i = 0; i < std::min<int32_t>(paletteLength, GetPaletteLength()); ++i)
        fPalette[size_t(i)] = TIERGBPixel{fields[size_t(3 * i)], fields[size_t(3 * i + 1)],
                                          fields[size_t(3 * i + 2)]};

    uint8_t hasAlpha = 0;
    bool read =
        (empty || ReadRows(*this, rowLen, reader)) && reader.Read(&hasAlpha, 1) && hasAlpha <= 1;
    if (read && hasAlpha == 1) {
        uint8_t alphaFull = 0;
        TIEBitmap* alpha = EnsureAlphaChannel();
        read = alpha && !alpha->IsEmpty() &&
               int64_t(AlphaRowLen(width)) * height <= reader.Remaining() &&
               ReadRows(*alpha, AlphaRowLen(width), reader) && reader.Read(&alphaFull, 1) &&
               alphaFull <= 1;
        if (read)
            alpha->Full = alphaFull != 0;
    } else if (read) {
        fAlphaChannel.reset();
    }
    if (!read)
        FreeImage(true);
    return read;
}

void IESafeWrite(platform::TStream& Stream, bool& Aborting, const void* Data, int64_t Count) {
    try {
        if (Stream.Write(Data, Count) < Count)
            Aborting = true;
    } catch (const std::exception&) {
        Aborting = true;
    }
}

} // namespace imaging
