/*
 * Serialises a PsdDocument into file bytes and encodes channel data as raw, run-length or zlib
 * blocks. Bytes() writes the header, colour data, resources, layer section and merged image in
 * that fixed order. A block whose length comes before it is first built in a vector of its own,
 * then appended by PutLength. The encoders' results go into PsdChannel::Data or Merged, which
 * Bytes() copies unchanged, so the caller must keep them in step with the sizes and depth it
 * declares.
 */
#include "PsdDocument.h"

#include <zlib.h>

namespace test {

// Writes the most significant byte first and drops bits above the requested width: 0x0102 in 2
// bytes gives 01 02.
void PutBE(std::vector<uint8_t>& Out, uint64_t Value, int Bytes) {
    for (int i = Bytes - 1; i >= 0; --i)
        Out.push_back(uint8_t(Value >> (8 * i)));
}

namespace {

void PutBytes(std::vector<uint8_t>& Out, const std::vector<uint8_t>& Bytes) {
    Out.insert(Out.end(), Bytes.begin(), Bytes.end());
}

void PutLength(std::vector<uint8_t>& Out, const std::vector<uint8_t>& Block) {
    PutBE(Out, Block.size(), 4);
    PutBytes(Out, Block);
}

} // namespace

std::vector<uint8_t> PsdDocument::Bytes() const {
    // Signature, version 1 and six reserved zero bytes.
    std::vector<uint8_t> out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    PutBE(out, Channels, 2);
    PutBE(out, Rows, 4);
    PutBE(out, Columns, 4);
    PutBE(out, Depth, 2);
    PutBE(out, Mode, 2);
    PutLength(out, ColorData);

    std::vector<uint8_t> resources;
    for (const PsdResource& r : Resources) {
        PutBytes(resources, {'8', 'B', 'I', 'M'});
        PutBE(resources, r.Id, 2);
        resources.push_back(uint8_t(r.Name.size()));
        resources.insert(resources.end(), r.Name.begin(), r.Name.end());
        // The length byte and the name together must take an even number of bytes: "ab" takes 1 +
        // 2 = 3 and gets a pad byte, "abc" takes 4 and gets none. The length byte limits a name to
        // 255 characters.
        if (r.Name.size() % 2 == 0)
            resources.push_back(0);
        PutLength(resources, r.Data);
        // The pad byte is not counted in the length written just before.
        if (r.Data.size() % 2 != 0)
            resources.push_back(0);
    }
    PutLength(out, resources);

    std::vector<uint8_t> info;
    if (!Layers.empty()) {
        PutBE(info, Layers.size(), 2);
        for (const PsdLayer& l : Layers) {
            for (int32_t side : {l.Top, l.Left, l.Bottom, l.Right})
                PutBE(info, uint32_t(side), 4);
            PutBE(info, l.Channels.size(), 2);
            for (const PsdChannel& c : l.Channels) {
                // A negative Id keeps its two's complement form: -1, the transparency channel,
                // becomes FF FF.
                PutBE(info, uint16_t(c.Id), 2);
                // Data starts with the compression word, so this length includes it.
                PutBE(info, c.Data.size(), 4);
            }
            PutBytes(info,
                     {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', l.Opacity, l.Clipping, l.Flags, 0});
            std::vector<uint8_t> extra;
            std::vector<uint8_t> mask;
            if (l.HasMask) {
                for (int32_t side : {l.MaskTop, l.MaskLeft, l.MaskBottom, l.MaskRight})
                    PutBE(mask, uint32_t(side), 4);
                // Default colour, flags and two pad bytes bring the mask block to 20 bytes.
                // Without a mask the block is just a zero length.
                PutBytes(mask, {0, 0, 0, 0});
            }
            PutLength(extra, mask);
            // Empty blending ranges: a zero length and no data.
            PutLength(extra, {});
            extra.push_back(uint8_t(l.Name.size()));
            extra.insert(extra.end(), l.Name.begin(), l.Name.end());
            // The mask and ranges blocks before the name are multiples of 4 bytes, so padding the
            // whole of extra pads the name field itself: "ab" takes 3 bytes and gets one more.
            while (extra.size() % 4 != 0)
                extra.push_back(0);
            PutLength(info, extra);
        }
        // Channel data follows the last layer record, in the same layer and channel order as the
        // lengths above; a reader has nothing else to match them by.
        for (const PsdLayer& l : Layers)
            for (const PsdChannel& c : l.Channels)
                PutBytes(info, c.Data);
    }
    std::vector<uint8_t> section;
    if (!info.empty())
        PutLength(section, info);
    else
        PutBE(section, 0, 4);
    PutBE(section, 0, 4); // global layer mask information
    PutLength(out, section);
    PutBytes(out, Merged);
    return out;
}

std::vector<uint8_t> RawChannel(const std::vector<uint8_t>& Samples) {
    std::vector<uint8_t> out = {0, 0};
    PutBytes(out, Samples);
    return out;
}

std::vector<uint8_t> RleChannel(const std::vector<std::vector<uint8_t>>& PackedRows) {
    std::vector<uint8_t> out = {0, 1};
    for (const auto& row : PackedRows)
        PutBE(out, row.size(), 2);
    for (const auto& row : PackedRows)
        PutBytes(out, row);
    return out;
}

// With Predicted, RowBytes must be above 0, a multiple of SampleBytes and a divisor of
// Samples.size(), because the loops step by it without checking. Samples is taken by value, so the
// differences are made in a copy.
std::vector<uint8_t> ZipChannel(std::vector<uint8_t> Samples, bool Predicted, size_t RowBytes,
                                int SampleBytes) {
    const size_t step = size_t(SampleBytes);
    if (Predicted)
        for (size_t row = 0; row < Samples.size(); row += RowBytes)
            // From the row's end back, so that each sample's neighbour is still as given.
            for (size_t x = row + RowBytes - step; x > row; x -= step) {
                if (step == 1) {
                    // Differences wrap modulo 256: a row 10, 12, 9 becomes 10, 2, 253.
                    Samples[x] = uint8_t(Samples[x] - Samples[x - 1]);
                    continue;
                }
                // The two bytes are subtracted as one number so that a borrow crosses them: 0x0100
                // after 0x00FF is stored as 00 01.
                const uint16_t difference = uint16_t((Samples[x] << 8 | Samples[x + 1]) -
                                                     (Samples[x - 2] << 8 | Samples[x - 1]));
                Samples[x] = uint8_t(difference >> 8);
                Samples[x + 1] = uint8_t(difference);
            }
    // size goes in as the room available and comes back as the length compress2 used, hence the
    // second resize.
    uLongf size = compressBound(uLong(Samples.size()));
    std::vector<uint8_t> out(2 + size);
    out[1] = Predicted ? 3 : 2;
    compress2(out.data() + 2, &size, Samples.data(), uLong(Samples.size()), 9);
    out.resize(2 + size);
    return out;
}

} // namespace test
