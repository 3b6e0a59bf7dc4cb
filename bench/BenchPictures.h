#pragma once

#include "BenchPeers.h"

#include <cstdint>
#include <fstream>
#include <string>

#include "imaging/core/iebitmap.h"

namespace bench {

// Smooth gradients with fine grain, as a photograph has them, into an ie24RGB Picture of
// Width x Height; the same pixels are written as the PPM file PpmName in the scratch folder, for
// peers that read files.
inline void MakePhotoPicture(imaging::TIEBitmap& Picture, int Width, int Height,
                             const std::string& PpmName) {
    Picture.Allocate(Width, Height, imaging::ie24RGB);
    std::string ppm = "P6\n" + std::to_string(Width) + " " + std::to_string(Height) + "\n255\n";
    const size_t header = ppm.size();
    ppm.resize(header + size_t(Width) * Height * 3);
    uint32_t noise = 7;
    for (int y = 0; y < Height; ++y) {
        uint8_t* row = Picture.GetScanline(y);
        char* out = ppm.data() + header + size_t(y) * Width * 3;
        for (int x = 0; x < Width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int grain = int(noise >> 29);
            row[3 * x] = uint8_t((x / 24 + y / 16 + grain) & 0xFF);
            row[3 * x + 1] = uint8_t((y * 255 / Height + grain) & 0xFF);
            row[3 * x + 2] = uint8_t((x * 255 / Width + ((x ^ y) & 15)) & 0xFF);
            out[3 * x] = char(row[3 * x + 2]);
            out[3 * x + 1] = char(row[3 * x + 1]);
            out[3 * x + 2] = char(row[3 * x]);
        }
    }
    std::ofstream(File(PpmName), std::ios::binary).write(ppm.data(), std::streamsize(ppm.size()));
}

} // namespace bench
