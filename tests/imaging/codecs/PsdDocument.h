#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A small Photoshop document writer for test fixtures the peers cannot make: Lab documents,
// hidden layers, user masks, named resources, thumbnails, hand-made run-length rows. Channels
// are given as their stored bytes (compression word included).
namespace test {

struct PsdChannel {
    int16_t Id;
    std::vector<uint8_t> Data;
};

struct PsdLayer {
    int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
    std::vector<PsdChannel> Channels;
    uint8_t Opacity = 255, Clipping = 0, Flags = 0;
    std::string Name;
    bool HasMask = false;
    int32_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
};

struct PsdResource {
    uint16_t Id;
    std::string Name;
    std::vector<uint8_t> Data;
};

struct PsdDocument {
    uint16_t Channels = 3;
    uint32_t Rows = 1, Columns = 1;
    uint16_t Depth = 8, Mode = 3;
    std::vector<uint8_t> ColorData;
    std::vector<PsdResource> Resources;
    std::vector<PsdLayer> Layers;
    // The merged image data: compression word and what follows.
    std::vector<uint8_t> Merged;

    std::vector<uint8_t> Bytes() const;
};

// Stored channel data: compression 0 and the bytes.
std::vector<uint8_t> RawChannel(const std::vector<uint8_t>& Samples);
// Compression 1, one byte count per row, the rows as given (already PackBits).
std::vector<uint8_t> RleChannel(const std::vector<std::vector<uint8_t>>& PackedRows);
// Compression 2: the bytes as one zlib stream; with Predicted, compression 3: each sample of
// SampleBytes (1 or 2, big-endian) stored as its difference from the one before in its row of
// RowBytes.
std::vector<uint8_t> ZipChannel(std::vector<uint8_t> Samples, bool Predicted = false,
                                size_t RowBytes = 0, int SampleBytes = 1);

void PutBE(std::vector<uint8_t>& Out, uint64_t Value, int Bytes);

} // namespace test
