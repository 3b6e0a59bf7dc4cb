// Writes a small image of random pixel format and size with random TIFF parameters, then
// inserts a second page, and reads the directories back: the writer never reads or writes
// outside its buffers, never raises, and every strip it lists lies inside the file.
#include "FuzzInput.h"

#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/tiflzw.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The first input byte modulo the ten entries picks the format, so byte 15 gives index 5, ie32f.
// Reordering or adding entries changes what saved inputs exercise.
constexpr imaging::TIEPixelFormat kFormats[] = {
    imaging::ie1g,  imaging::ie8p,   imaging::ie8g,    imaging::ie16g,    imaging::ie24RGB,
    imaging::ie32f, imaging::ieCMYK, imaging::ieRGB48, imaging::ieCIELab, imaging::ie32RGB};

// Every strip of every page inside the file.
void CheckPages(platform::TMemoryStream& File, int32_t Pages) {
    imaging::TTIFFDirectory dir;
    dir.Stream = &File;
    // Bytes 4 to 7 of a TIFF header hold the first directory's offset. Only four bytes are read
    // into the eight-byte variable, so it must start at zero.
    int64_t offset = 0;
    if (!imaging::TTIFFDirectory::ReadAt(File, 4, &offset, 4))
        std::abort();
    for (int32_t page = 0; page < Pages; ++page) {
        int64_t next = 0;
        // A zero offset ends the chain of directories, so a file with fewer pages than Pages fails
        // here.
        if (offset == 0 || !dir.ReadIFD(offset, &next))
            std::abort();
        // Tags 273 and 279 are StripOffsets and StripByteCounts, paired by index.
        const std::vector<int32_t> offsets = dir.ReadArray(273), counts = dir.ReadArray(279);
        if (offsets.size() != counts.size())
            std::abort();
        // Both values are taken as unsigned and added in 64 bits: offset 4294967295 with count 2
        // gives 4294967297 instead of wrapping to 1 and passing.
        for (size_t i = 0; i < offsets.size(); ++i)
            if (uint32_t(offsets[i]) + int64_t(uint32_t(counts[i])) > File.Size())
                std::abort();
        offset = next;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const imaging::TIEPixelFormat format = kFormats[input.Take<uint8_t>() % std::size(kFormats)];
    const int32_t width = input.Take<uint8_t>() % 48 + 1, height = input.Take<uint8_t>() % 48 + 1;
    imaging::TIOParamsVals params(nullptr);
    params.BitsPerSample = input.Take<uint8_t>() % 18;
    params.SamplesPerPixel = input.Take<uint8_t>() % 6;
    params.TIFFPhotometric = input.Take<uint8_t>() % 9;
    params.TIFFCompression = input.Take<uint8_t>() % 12;
    params.TIFFFillOrder = input.Take<uint8_t>() % 3;
    params.TIFFJPEGColorSpace = input.Take<uint8_t>() % 6;
    params.TIFFDeflateLevel = input.Take<uint8_t>() % 4 - 1;
    params.TIFFLZWEncoder = imaging::TIFFLZWCompress;
    const auto options = input.Take<uint8_t>();

    imaging::TIEBitmap bitmap(width, height, format);
    const uint8_t* rest = input.Rest();
    const size_t restSize = input.RestSize();
    // The remaining input repeats over the rows as one run: with RowLen() 12 and 5 bytes left, row
    // 1 starts at byte 12 % 5 = 2. With no input left, the pixels are zero.
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t i = 0; i < bitmap.RowLen(); ++i)
            row[i] = restSize ? rest[(size_t(y) * bitmap.RowLen() + size_t(i)) % restSize] : 0;
    }
    // Raw bytes could form a NaN or an infinity. Each pixel is rebuilt from its own first byte, 51
    // becoming 0.2, so overwriting in place spoils no later pixel.
    if (format == imaging::ie32f) // finite gray levels
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                bitmap.WritePixel32f(x, y, float(bitmap.GetScanline(y)[4 * x]) / 255);
    // The product wraps at 256: 47 * 47 = 2209 is stored as 161.
    if (options & 1)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                bitmap.WriteAlpha(x, y, uint8_t(x * y));

    platform::TMemoryStream file;
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    try {
        if (imaging::IEWriteTIFF(file, false, &bitmap, params, progress) != 1 || aborting)
            std::abort();
        CheckPages(file, 1);
        file.SetPosition(0);
        imaging::TIOParamsVals second(nullptr);
        // Bit 0 already chose the alpha, so the index runs from 0 to 127. Even an index far past
        // the single existing page must yield two pages.
        second.TIFFImageIndex = options >> 1;
        second.TIFFLZWEncoder = imaging::TIFFLZWCompress;
        second.TIFFCompression = params.TIFFCompression;
        if (imaging::IEWriteTIFF(file, true, &bitmap, second, progress) != 2 || aborting)
            std::abort();
        // Page one is checked again because the insertion must leave its strips valid too.
        CheckPages(file, 2);
    } catch (...) {
        std::abort(); // only libjpeg errors may raise, and none is expected here
    }
    return 0;
}
