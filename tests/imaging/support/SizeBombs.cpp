#include "imaging/support/SizeBombs.h"

#include "imaging/codecs/iej2000.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>

using namespace imaging;

namespace test {

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& Out, std::initializer_list<uint8_t> Values) {
    Out.insert(Out.end(), Values);
}
void AppendLE16(Bytes& Out, uint32_t Value) {
    Append(Out, {uint8_t(Value), uint8_t(Value >> 8)});
}
void AppendLE32(Bytes& Out, uint32_t Value) {
    AppendLE16(Out, Value & 0xFFFF);
    AppendLE16(Out, Value >> 16);
}

// A BMP with a 40-byte header, a palette of 2^Bits entries up to 8 bits and Data bytes of zeros.
Bytes BMP(int32_t Width, int32_t Height, uint16_t Bits, uint32_t Compression, size_t Data) {
    const uint32_t palette = Bits <= 8 ? (4u << Bits) : 0;
    Bytes b{'B', 'M'};
    AppendLE32(b, uint32_t(54 + palette + Data));
    AppendLE32(b, 0);
    AppendLE32(b, 54 + palette);
    AppendLE32(b, 40);
    AppendLE32(b, uint32_t(Width));
    AppendLE32(b, uint32_t(Height));
    AppendLE16(b, 1);
    AppendLE16(b, Bits);
    AppendLE32(b, Compression);
    b.resize(54 + palette + Data, 0);
    return b;
}

// An icon of one entry whose 40-byte header says Width x Height (twice the rows), 32 bits.
Bytes Icon(int32_t Width, int32_t Height, size_t Data) {
    Bytes b;
    Append(b, {0, 0, 1, 0, 1, 0});
    Append(b, {0, 0, 0, 0, 1, 0, 32, 0});
    AppendLE32(b, uint32_t(40 + Data));
    AppendLE32(b, 22);
    AppendLE32(b, 40);
    AppendLE32(b, uint32_t(Width));
    AppendLE32(b, uint32_t(Height) * 2);
    AppendLE16(b, 1);
    AppendLE16(b, 32);
    b.resize(22 + 40 + Data, 0);
    return b;
}

Bytes Text(const std::string& Head, size_t Data) {
    Bytes b(Head.begin(), Head.end());
    b.resize(b.size() + Data, 0);
    return b;
}

// A little-endian TIFF of one page: the given short and long tags, one strip of Data bytes.
Bytes TIFF(std::vector<std::pair<uint16_t, uint32_t>> Tags, size_t Data) {
    Tags.emplace_back(273, 0); // StripOffsets, patched below
    Tags.emplace_back(279, uint32_t(Data));
    std::sort(Tags.begin(), Tags.end());
    Bytes b{'I', 'I', 42, 0};
    AppendLE32(b, 8);
    AppendLE16(b, uint32_t(Tags.size()));
    const uint32_t dataAt = uint32_t(8 + 2 + Tags.size() * 12 + 4);
    for (const auto& [tag, value] : Tags) {
        AppendLE16(b, tag);
        AppendLE16(b, 4); // LONG
        AppendLE32(b, 1);
        AppendLE32(b, tag == 273 ? dataAt : value);
    }
    AppendLE32(b, 0);
    b.resize(b.size() + Data, 0);
    return b;
}

Bytes TIFFPage(uint32_t Width, uint32_t Height, uint32_t Bits, uint32_t Compression,
               uint32_t Samples, size_t Data) {
    return TIFF({{256, Width},
                 {257, Height},
                 {258, Bits},
                 {259, Compression},
                 {262, Samples == 3 ? 2u : 1u},
                 {277, Samples},
                 {278, Height}},
                Data);
}

// A GIF with a logical screen of Width x Height and Frames frames of one pixel each.
Bytes GIF(uint16_t Width, uint16_t Height, int32_t Frames) {
    Bytes b{'G', 'I', 'F', '8', '9', 'a'};
    AppendLE16(b, Width);
    AppendLE16(b, Height);
    Append(b, {0, 0, 0});
    for (int32_t i = 0; i < Frames; ++i)
        Append(b, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0});
    b.push_back(0x3B);
    return b;
}

// Our own JPEG 2000 code stream of a small image, its size fields then set to Side x Side.
Bytes J2K(uint32_t Side) {
    TIEBitmap image;
    image.Allocate(16, 16, ie24RGB);
    image.Fill(0x336699);
    platform::TMemoryStream stream;
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    IEWriteJ2000(stream, image, params, ieJ2000FormatJ2K, progress);
    const auto* data = static_cast<const uint8_t*>(stream.Memory());
    Bytes b(data, data + stream.Size());
    for (const size_t at : {8, 12, 24, 28}) // image and tile sizes of the SIZ segment
        platform::PutBE32(b.data() + at, Side);
    return b;
}

} // namespace

std::vector<TSizeBomb> SizeBombs() {
    return {
        {"BMP 24-bit 10000 x 10000, no pixel bytes", imaging::iefBMP, BMP(10000, 10000, 24, 0, 0)},
        {"BMP 4-bit 60000 x 60000, 600 bytes", imaging::iefBMP, BMP(60000, 60000, 4, 0, 600)},
        {"BMP RLE8 60000 x 60000, 2 KB", imaging::iefBMP, BMP(60000, 60000, 8, 1, 2048)},
        {"BMP 1-bit top-down 60000 x 60000, 100 bytes", imaging::iefBMP,
         BMP(60000, -60000, 1, 0, 100)},
        {"icon 32 x 67 million rows, 30 bytes", imaging::iefICO, Icon(32, 1 << 26, 30)},
        {"P4 60000 x 60000, 256 bytes", imaging::iefPXM, Text("P4 60000 60000\n", 256)},
        {"P6 20000 x 20000, 1 KB", imaging::iefPXM, Text("P6 20000 20000 255\n", 1024)},
        {"P3 20000 x 20000, 6 bytes", imaging::iefPXM, Text("P3 20000 20000 255\n1 2 3\n", 0)},
        {"WBMP 60000 x 60000, 256 bytes", imaging::iefWBMP,
         Text(std::string("\0\0\x83\xD4\x60\x83\xD4\x60", 8), 256)},
        {"TIFF 8-bit 40 x 469,762,048, no strip", imaging::iefTIFF,
         TIFFPage(40, 469762048, 8, 1, 1, 0)},
        {"TIFF G4 60000 x 60000, 300 bytes", imaging::iefTIFF,
         TIFFPage(60000, 60000, 1, 4, 1, 300)},
        {"TIFF 1-bit 60000 x 60000, 300 bytes", imaging::iefTIFF,
         TIFFPage(60000, 60000, 1, 1, 1, 300)},
        {"TIFF LZW RGB 60000 x 60000, 1 KB", imaging::iefTIFF,
         TIFFPage(60000, 60000, 8, 5, 3, 1024)},
        {"GIF animation on a 20000 x 20000 screen", imaging::iefGIF, GIF(20000, 20000, 2)},
        {"JPEG 2000 60000 x 60000", imaging::iefJ2K, J2K(60000)},
        {"Targa 65535 x 65535, no pixel bytes", imaging::iefTGA,
         Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 24, 0x20}},
    };
}

} // namespace test
