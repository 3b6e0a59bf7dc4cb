#include "imaging/support/SizeBombs.h"

#include "imaging/codecs/iej2000.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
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
void AppendBE16(Bytes& Out, uint32_t Value) {
    Append(Out, {uint8_t(Value >> 8), uint8_t(Value)});
}
void AppendBE32(Bytes& Out, uint32_t Value) {
    AppendBE16(Out, Value >> 16);
    AppendBE16(Out, Value & 0xFFFF);
}
void AppendText(Bytes& Out, std::string_view Text) {
    Out.insert(Out.end(), Text.begin(), Text.end());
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

// Our own JPEG 2000 file (Format: ieJ2000FormatJ2K or ieJ2000FormatJP2) of a small image, its
// image size then set to Side x Side and its tile size to Tile x Tile.
Bytes J2K(int32_t Format, uint32_t Side, uint32_t Tile) {
    TIEBitmap image;
    image.Allocate(16, 16, ie24RGB);
    image.Fill(0x336699);
    platform::TMemoryStream stream;
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    IEWriteJ2000(stream, image, params, Format, progress);
    const auto* data = static_cast<const uint8_t*>(stream.Memory());
    Bytes b(data, data + stream.Size());
    const auto at = [&b](std::string_view Marker) {
        return size_t(std::search(b.begin(), b.end(), Marker.begin(), Marker.end(),
                                  [](uint8_t Byte, char Char) { return Byte == uint8_t(Char); }) -
                      b.begin());
    };
    // The image and tile sizes of the code stream's SIZ segment (after its SOC marker), and
    // the image size of a JP2 file's header box, which OpenJPEG checks against it.
    const size_t siz = at("\xFF\x4F\xFF\x51");
    for (const size_t field : {8, 12})
        platform::PutBE32(b.data() + siz + field, Side);
    for (const size_t field : {24, 28})
        platform::PutBE32(b.data() + siz + field, Tile);
    if (const size_t ihdr = at("ihdr"); ihdr < b.size())
        for (const size_t field : {4, 8})
            platform::PutBE32(b.data() + ihdr + field, Side);
    return b;
}

// A bare JPEG 2000 code stream of Tiles tiles of one pixel in a row, each of Components 8-bit
// components: the main header (its coding style without wavelet levels, no quantization) and
// an empty tile-part for each tile.
Bytes J2KComponents(uint16_t Components, uint16_t Tiles) {
    Bytes b{0xFF, 0x4F, 0xFF, 0x51};
    AppendBE16(b, 38 + 3u * Components);
    AppendBE16(b, 0);
    for (const uint32_t v : {uint32_t(Tiles), 1u, 0u, 0u, 1u, 1u, 0u, 0u})
        AppendBE32(b, v);
    AppendBE16(b, Components);
    for (uint16_t c = 0; c < Components; ++c)
        Append(b, {7, 1, 1});
    Append(b, {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 0, 4, 4, 0, 1});
    Append(b, {0xFF, 0x5C, 0, 4, 0x40, 0x40});
    for (uint16_t t = 0; t < Tiles; ++t) {
        Append(b, {0xFF, 0x90, 0, 10});
        AppendBE16(b, t);
        AppendBE32(b, 14);
        Append(b, {0, 1, 0xFF, 0x93});
    }
    Append(b, {0xFF, 0xD9});
    return b;
}

// A Photoshop document of Channels 8-bit planes in colour mode Mode (9 is Lab), uncompressed,
// with Data bytes of zeros after the compression code.
Bytes PSD(uint32_t Width, uint32_t Height, uint16_t Channels, uint16_t Mode, size_t Data) {
    Bytes b{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    AppendBE16(b, Channels);
    AppendBE32(b, Height);
    AppendBE32(b, Width);
    AppendBE16(b, 8);
    AppendBE16(b, Mode);
    AppendBE32(b, 0); // colour mode data
    AppendBE32(b, 0); // image resources
    AppendBE32(b, 0); // layers and masks
    AppendBE16(b, 0);
    b.resize(b.size() + Data, 0);
    return b;
}

// A PC Paintbrush image of one 8-bit plane, Data bytes of run-length data (zeros).
Bytes PCX(uint16_t Width, uint16_t Height, size_t Data) {
    Bytes b{10, 5, 1, 8};
    AppendLE16(b, 0);
    AppendLE16(b, 0);
    AppendLE16(b, Width - 1u);
    AppendLE16(b, Height - 1u);
    b.resize(65, 0);
    b.push_back(1);                    // planes
    AppendLE16(b, (Width + 1u) & ~1u); // bytes per plane row
    AppendLE16(b, 1);
    b.resize(128 + Data, 0);
    return b;
}

// A DICOM file, explicit little-endian, of one 8-bit gray frame whose pixel data element says
// Width x Height bytes but holds Data.
Bytes DICOM(uint16_t Width, uint16_t Height, size_t Data) {
    Bytes b(128, 0);
    AppendText(b, "DICM");
    const auto element = [&b](uint32_t Tag, std::string_view VR, std::string_view Value) {
        AppendLE16(b, Tag >> 16);
        AppendLE16(b, Tag & 0xFFFF);
        AppendText(b, VR);
        AppendLE16(b, uint32_t(Value.size()));
        AppendText(b, Value);
    };
    const auto number = [&element](uint32_t Tag, uint16_t Value) {
        const char v[2] = {char(Value & 0xFF), char(Value >> 8)};
        element(Tag, "US", std::string_view(v, 2));
    };
    element(0x00020010, "UI", std::string_view("1.2.840.10008.1.2.1", 20));
    number(0x00280002, 1);
    element(0x00280004, "CS", "MONOCHROME2 ");
    number(0x00280010, Height);
    number(0x00280011, Width);
    number(0x00280100, 8);
    number(0x00280101, 8);
    number(0x00280102, 7);
    number(0x00280103, 0);
    Append(b, {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0});
    AppendLE32(b, uint32_t(Width) * Height);
    b.resize(b.size() + Data, 0);
    return b;
}

void AppendPNGChunk(Bytes& Out, std::string_view Type, const Bytes& Data) {
    AppendBE32(Out, uint32_t(Data.size()));
    const size_t from = Out.size();
    AppendText(Out, Type);
    Out.insert(Out.end(), Data.begin(), Data.end());
    AppendBE32(Out, uint32_t(crc32(0, Out.data() + from, uInt(Out.size() - from))));
}

// A PNG of Width x Height pixels of Bits per sample in colour type Type, its IDAT chunk a
// zlib stream of Data zeros.
Bytes PNG(uint32_t Width, uint32_t Height, uint8_t Bits, uint8_t Type, size_t Data) {
    Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    AppendBE32(header, Width);
    AppendBE32(header, Height);
    Append(header, {Bits, Type, 0, 0, 0});
    AppendPNGChunk(b, "IHDR", header);
    const Bytes zeros(Data, 0);
    Bytes idat(compressBound(uLong(Data)));
    uLongf length = uLongf(idat.size());
    compress(idat.data(), &length, zeros.data(), uLong(Data));
    idat.resize(length);
    AppendPNGChunk(b, "IDAT", idat);
    AppendPNGChunk(b, "IEND", {});
    return b;
}

// Png with a chunk of Type and Data after its header, whose length field says Length.
Bytes WithChunk(Bytes Png, std::string_view Type, const Bytes& Data, uint32_t Length) {
    Bytes chunk;
    AppendPNGChunk(chunk, Type, Data);
    platform::PutBE32(chunk.data(), Length);
    Png.insert(Png.begin() + 33, chunk.begin(), chunk.end());
    return Png;
}

} // namespace

std::vector<TSizeBomb> SizeBombs() {
    return {
        {"BMP 24-bit 10000 x 10000, no pixel bytes", imaging::iefBMP, BMP(10000, 10000, 24, 0, 0)},
        {"BMP 4-bit 60000 x 60000, 600 bytes", imaging::iefBMP, BMP(60000, 60000, 4, 0, 600)},
        {"BMP RLE8 60000 x 60000, 2 KB", imaging::iefBMP, BMP(60000, 60000, 8, 1, 2048)},
        {"BMP 1-bit top-down 60000 x 60000, 100 bytes", imaging::iefBMP,
         BMP(60000, -60000, 1, 0, 100)},
        {"BMP 1-bit 10,000,001 x 1, no pixel bytes", imaging::iefBMP, BMP(10000001, 1, 1, 0, 0)},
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
        {"TIFF G4 2,147,483,649 x 28, 8 bytes", imaging::iefTIFF,
         TIFFPage(2147483649u, 28, 1, 4, 1, 8)},
        {"TIFF G4 2,147,483,647 x 28, 8 bytes", imaging::iefTIFF,
         TIFFPage(2147483647u, 28, 1, 4, 1, 8)},
        {"TIFF G4 8,388,609 x 256 (2^31 + 256 pixels), 40 bytes", imaging::iefTIFF,
         TIFFPage(8388609, 256, 1, 4, 1, 40)},
        {"TIFF 1-bit 60000 x 60000, 300 bytes", imaging::iefTIFF,
         TIFFPage(60000, 60000, 1, 1, 1, 300)},
        {"TIFF LZW RGB 60000 x 60000, 1 KB", imaging::iefTIFF,
         TIFFPage(60000, 60000, 8, 5, 3, 1024)},
        {"GIF animation on a 20000 x 20000 screen", imaging::iefGIF, GIF(20000, 20000, 2)},
        {"JPEG 2000 60000 x 60000", imaging::iefJ2K, J2K(ieJ2000FormatJ2K, 60000, 60000)},
        {"JPEG 2000 code stream of 51,984 tiles", imaging::iefJ2K, J2K(ieJ2000FormatJ2K, 4096, 18)},
        {"JP2 of 58,081 tiles", imaging::iefJP2, J2K(ieJ2000FormatJP2, 4096, 17)},
        {"JPEG 2000 code stream of 600 tiles of 1,500 components, 13 KB", imaging::iefJ2K,
         J2KComponents(1500, 600)},
        {"Targa 65535 x 65535, no pixel bytes", imaging::iefTGA,
         Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 24, 0x20}},
        {"PSD Lab 3 x 4,718,592, 44 bytes", imaging::iefPSD, PSD(3, 4718592, 3, 9, 8)},
        {"PCX 8-bit 4096 x 4000, 64 bytes", imaging::iefPCX, PCX(4096, 4000, 64)},
        {"DICOM 8-bit 4096 x 4000, 64 bytes", imaging::iefDICOM, DICOM(4096, 4000, 64)},
        {"PNG 16-bit RGBA 4096 x 4000, 100 bytes", imaging::iefPNG, PNG(4096, 4000, 16, 6, 64)},
        {"PNG with a 788 MB text chunk in 100 bytes", imaging::iefPNG,
         WithChunk(PNG(7, 5, 8, 6, 5 * 29), "zTXt", Bytes(16, 'x'), 788529170)},
    };
}

} // namespace test
