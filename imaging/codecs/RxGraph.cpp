/*
 * Converts bitmaps into BMP file images of 1, 4, 8 or 24 bits and reduces 24-bit rows to 8 bits
 * with a palette. BitmapToDIBStream saves a bitmap directly when its depth already fits; otherwise
 * PackedImage builds the file, or, for 8 bits, Rows24 supplies the rows and ReduceRowsTo8Bits
 * writes indices and palette straight into the output buffer. The reducers share one layout:
 * bottom-up rows padded to four bytes, pixels in blue, green, red order, and 256 palette entries
 * of four bytes. Their result ends up in the header's colours-used field. The level lookups are
 * built once at program start and only read afterwards.
 */
#include "imaging/codecs/RxGraph.h"

#include "controls/VCLUtils.h"
#include "platform/gui/Graphic.h"
#include "platform/rtl/ByteOrder.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

using platform::TBitmap;

// File header plus info header, 54 bytes; the palette or the pixels begin right after.
constexpr int kHeaderSize = 14 + 40;

// Nearest-level lookups: for every byte, the index of the closest level (lower on ties).
template <size_t N> std::array<uint8_t, 256> LevelLookup(const std::array<uint8_t, N>& levels) {
    std::array<uint8_t, 256> lookup{};
    for (int value = 0; value < 256; ++value) {
        int best = 0;
        // The strict comparison keeps the lower level on a tie: with levels 0 and 36, value 18 is
        // 18 away from both and stays at index 0.
        for (size_t i = 1; i < N; ++i)
            if (std::abs(value - levels[i]) < std::abs(value - levels[size_t(best)]))
                best = int(i);
        lookup[size_t(value)] = uint8_t(best);
    }
    return lookup;
}

// Each set spreads its levels evenly over 0 to 255 with both ends included, so pure black and pure
// white survive the reduction.
constexpr std::array<uint8_t, 4> kLevels4 = {0, 85, 170, 255};
constexpr std::array<uint8_t, 6> kLevels6 = {0, 51, 102, 153, 204, 255};
constexpr std::array<uint8_t, 7> kLevels7 = {0, 43, 85, 128, 170, 213, 255};
constexpr std::array<uint8_t, 8> kLevels8 = {0, 36, 73, 109, 146, 182, 219, 255};

const std::array<uint8_t, 256> kLookup4 = LevelLookup(kLevels4);
const std::array<uint8_t, 256> kLookup6 = LevelLookup(kLevels6);
const std::array<uint8_t, 256> kLookup7 = LevelLookup(kLevels7);
const std::array<uint8_t, 256> kLookup8 = LevelLookup(kLevels8);

int Stride24(int width) {
    // Rounds up to a multiple of four: width 5 needs 15 bytes and gets 16.
    return (3 * width + 3) & ~3;
}
int Stride8(int width) {
    return (width + 3) & ~3;
}

void SetEntry(uint8_t* palette, int index, uint8_t red, uint8_t green, uint8_t blue,
              uint8_t reserved = 0) {
    // Entries lie in blue, green, red, reserved order, as BMP colour tables require.
    uint8_t* entry = palette + 4 * index;
    entry[0] = blue;
    entry[1] = green;
    entry[2] = red;
    entry[3] = reserved;
}

void FillGrey(uint8_t* palette, int from, uint8_t reserved) {
    for (int i = from; i < 256; ++i)
        SetEntry(palette, i, 128, 128, 128, reserved);
}

// Calls pixel(x, y, source, &target) for every pixel in buffer order (bottom row first).
template <typename F>
void ForEachPixel(const uint8_t* rows24, int width, int height, uint8_t* rows8, F&& pixel) {
    // Padding at the end of the target rows is not written, so the caller has to supply a zeroed
    // buffer if those bytes matter. The row number counts from the bottom of the picture.
    const int stride24 = Stride24(width);
    const int stride8 = Stride8(width);
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = rows24 + size_t(y) * size_t(stride24);
        uint8_t* target = rows8 + size_t(y) * size_t(stride8);
        for (int x = 0; x < width; ++x)
            target[x] = pixel(x, y, source + 3 * x);
    }
}

// ---- Popularity ----

struct TPopularEntry {
    uint8_t blue, green, red;
    uint32_t count;
    // Palette position, valid only after ChoosePalette has run.
    uint8_t index;
};

// At most 2049 of the 5191 slots are ever filled, so a probe for an unknown colour is sure to meet
// an empty slot and end.
constexpr int kPopularSlots = 5191;
constexpr int kPopularEntries = 2049;

class TPopularity {
public:
    int Reduce(const uint8_t* rows24, int width, int height, uint8_t* rows8, uint8_t* palette) {
        // Each failed count restarts with one mask bit less. Masks of 240, 240 and 224 leave at
        // most 16 x 16 x 8 = 2048 colours, which fit, so the loop ends after 13 retries at the
        // latest.
        while (!Count(rows24, width, height))
            LoseMaskBit();
        ChoosePalette(palette);
        // The masks are the ones of the successful count, so each pixel's masked colour has an
        // entry and Find does not return -1 here.
        ForEachPixel(rows24, width, height, rows8, [&](int, int, const uint8_t* bgr) {
            return fEntries[size_t(Find(bgr[2] & fRed, bgr[1] & fGreen, bgr[0] & fBlue))].index;
        });
        return 0;
    }

private:
    // The largest product, 510 cubed or 132,651,000, still fits an int. Colours with just one
    // non-zero channel land in slot 0 and are told apart by probing.
    static int Slot(int r, int g, int b) { return ((r + g) * (b + g) * (r + b)) % kPopularSlots; }

    // The entry of a masked colour, or -1 with fProbe at the empty slot where it belongs.
    int Find(int r, int g, int b) {
        int slot = Slot(r, g, b);
        for (;;) {
            const int entry = fSlots[size_t(slot)];
            if (entry < 0) {
                fProbe = slot;
                return -1;
            }
            const TPopularEntry& e = fEntries[size_t(entry)];
            if (e.red == r && e.green == g && e.blue == b)
                return entry;
            // Linear probing, wrapping from the last slot to the first.
            slot = slot == kPopularSlots - 1 ? 0 : slot + 1;
        }
    }

    // Counts the masked colours and returns false as soon as one more than kPopularEntries would
    // be needed. It starts from empty tables because entries made under the previous masks no
    // longer apply.
    bool Count(const uint8_t* rows24, int width, int height) {
        fEntries.clear();
        fSlots.fill(-1);
        const int stride = Stride24(width);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = rows24 + size_t(y) * size_t(stride);
            for (int x = 0; x < width; ++x) {
                const int r = row[3 * x + 2] & fRed, g = row[3 * x + 1] & fGreen,
                          b = row[3 * x] & fBlue;
                int entry = Find(r, g, b);
                if (entry < 0) {
                    if (int(fEntries.size()) == kPopularEntries)
                        return false;
                    entry = int(fEntries.size());
                    fEntries.push_back({uint8_t(b), uint8_t(g), uint8_t(r), 0, 0});
                    // fProbe is good only directly after a failed Find for this same colour;
                    // another lookup in between would move it.
                    fSlots[size_t(fProbe)] = entry;
                }
                ++fEntries[size_t(entry)].count;
            }
        }
        return true;
    }

    // Drops the lowest remaining bit of one channel. Starting from equal masks the order is blue,
    // red, green: 255, 255, 255 first gives blue 254, then red 254, then green 254.
    void LoseMaskBit() {
        if (fRed < fGreen)
            fGreen = (fGreen << 1) & 0xFF;
        else if (fRed > fBlue)
            fRed = (fRed << 1) & 0xFF;
        else
            fBlue = (fBlue << 1) & 0xFF;
    }

    // Picks the most frequent entries by repeated scans, at most 256 of them. On equal counts the
    // colour seen first wins, because the comparison is strict.
    void ChoosePalette(uint8_t* palette) {
        const int chosen = std::min<int>(256, int(fEntries.size()));
        std::vector<bool> taken(fEntries.size(), false);
        for (int i = 0; i < chosen; ++i) {
            size_t best = 0;
            uint32_t bestCount = 0;
            bool found = false;
            for (size_t e = 0; e < fEntries.size(); ++e)
                if (!taken[e] && (!found || fEntries[e].count > bestCount)) {
                    best = e;
                    bestCount = fEntries[e].count;
                    found = true;
                }
            TPopularEntry& entry = fEntries[best];
            taken[best] = true;
            entry.index = uint8_t(i);
            entry.count = 0;
            SetEntry(palette, i, entry.red, entry.green, entry.blue);
        }
        FillGrey(palette, chosen, 0);
        // Entries are left over only when all 256 places went to real colours, so the grey filler
        // does not become the nearest match of a pixel.
        for (size_t e = 0; e < fEntries.size(); ++e)
            if (!taken[e])
                fEntries[e].index = Nearest(palette, fEntries[e]);
    }

    static uint8_t Nearest(const uint8_t* palette, const TPopularEntry& entry) {
        int best = 0;
        int bestDistance = 0x7FFFFFFF;
        for (int i = 0; i < 256; ++i) {
            const uint8_t* p = palette + 4 * i;
            const int db = p[0] - entry.blue, dg = p[1] - entry.green, dr = p[2] - entry.red;
            // Squared distance is enough for ranking and at most 3 x 255 x 255 = 195075. On a tie
            // the lower palette index stays.
            const int distance = db * db + dg * dg + dr * dr;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return uint8_t(best);
    }

    int fRed = 255, fGreen = 255, fBlue = 255;
    // Set by Find when it misses; Count stores the new entry there.
    int fProbe = 0;
    std::vector<TPopularEntry> fEntries;
    // Position in fEntries, or -1 for an empty slot. The highest position, 2048, fits the 16-bit
    // type.
    std::array<int16_t, kPopularSlots> fSlots{};
};

// ---- Median cut ----

constexpr int kCells = 4096;
// Box numbers become palette indices and must fit a byte.
constexpr int kMaxBoxes = 256;

// A group of colour cells that will share one palette entry. low and extent describe its range per
// channel on the 0 to 255 scale and decide which box is split next; pixels is the total count over
// its cells.
struct TCutBox {
    std::array<uint8_t, 3> low{0, 0, 0};
    std::array<uint8_t, 3> extent{255, 255, 255};
    uint32_t pixels = 0;
    std::vector<uint16_t> cells;
};

// The 4-bit value of a cell on channel 0 red, 1 green, 2 blue.
inline int CellValue(int cell, int channel) {
    // A cell number packs red, green and blue into 12 bits: 0xA3F yields 10, 3 and 15 for channels
    // 0, 1 and 2.
    return (cell >> (8 - 4 * channel)) & 15;
}

// Orders cells by one channel, with insertion below 8 elements and quicksort above. Equal values
// do not keep their order, and a cut can fall among equals, so another sort algorithm could change
// the resulting palette.
void SortCells(uint16_t* cells, int n, int channel) {
    if (n < 8) {
        for (int i = 1; i < n; ++i) {
            const uint16_t moving = cells[i];
            const int value = CellValue(moving, channel);
            int j = i;
            while (j > 0 && CellValue(cells[j - 1], channel) >= value) {
                cells[j] = cells[j - 1];
                --j;
            }
            cells[j] = moving;
        }
        return;
    }
    // The pivot value stops both scans inside the array. After the loop the cells before left are
    // at most the pivot and the rest at least the pivot, with neither part empty, so the recursion
    // shrinks.
    const int pivot = CellValue(cells[n / 2], channel);
    int left = 0;
    int right = n - 1;
    do {
        while (CellValue(cells[left], channel) < pivot)
            ++left;
        while (CellValue(cells[right], channel) > pivot)
            --right;
        if (left <= right) {
            std::swap(cells[left], cells[right]);
            ++left;
            --right;
        }
    } while (left <= right);
    SortCells(cells, left, channel);
    SortCells(cells + left, n - left, channel);
}

// Counts pixels in 4096 cells of 4 bits per channel, splits the occupied cells into at most 256
// boxes, averages each box into a palette entry and maps pixels through their cell. Returns the
// number of boxes.
int MedianCut(const uint8_t* rows24, int width, int height, uint8_t* rows8, uint8_t* palette) {
    std::vector<uint32_t> cellCount(kCells, 0);
    ForEachPixel(rows24, width, height, rows8, [&](int, int, const uint8_t* bgr) {
        ++cellCount[size_t((bgr[2] >> 4) << 8 | (bgr[1] >> 4) << 4 | bgr[0] >> 4)];
        // This pass is only for counting; the zeros it writes are replaced by the last pass.
        return uint8_t(0);
    });
    std::vector<TCutBox> boxes(1);
    boxes[0].pixels = uint32_t(width) * uint32_t(height);
    for (int cell = 0; cell < kCells; ++cell)
        if (cellCount[size_t(cell)] > 0)
            boxes[0].cells.push_back(uint16_t(cell));

    while (int(boxes.size()) < kMaxBoxes) {
        int chosen = -1;
        int channel = 0;
        // Looks for the longest extent among boxes that still have two or more cells. The first
        // one wins a tie, and if none can be split the palette stays below 256 colours.
        for (size_t b = 0; b < boxes.size(); ++b)
            if (boxes[b].cells.size() > 1)
                for (int c = 0; c < 3; ++c)
                    if (chosen < 0 || boxes[b].extent[size_t(c)] >
                                          boxes[size_t(chosen)].extent[size_t(channel)]) {
                        chosen = int(b);
                        channel = c;
                    }
        if (chosen < 0)
            break;
        TCutBox& box = boxes[size_t(chosen)];
        const int n = int(box.cells.size());
        SortCells(box.cells.data(), n, channel);
        // Advances until the running sum exceeds half the pixels; the cell that crosses it goes to
        // the new box. Counts 10, 20, 30, 40 have half 50: the sum goes from 30 to 60 at k = 2, so
        // the old box keeps 30 pixels and the new one gets 70. k stays between 1 and n - 1, so
        // both have cells.
        const uint32_t half = box.pixels / 2;
        int k = 1;
        uint32_t sum = cellCount[box.cells[0]] + cellCount[box.cells[1]];
        while (k < n - 1 && sum <= half) {
            ++k;
            sum += cellCount[box.cells[size_t(k)]];
        }
        TCutBox fresh;
        fresh.low = box.low;
        fresh.extent = box.extent;
        fresh.cells.assign(box.cells.begin() + k, box.cells.end());
        box.cells.resize(size_t(k));
        uint32_t kept = 0;
        for (uint16_t cell : box.cells)
            kept += cellCount[cell];
        fresh.pixels = box.pixels - kept;
        box.pixels = kept;
        const auto c = size_t(channel);
        const uint8_t oldLow = box.low[c];
        const uint8_t oldExtent = box.extent[c];
        // The old range is divided where the cells part. With low 0, extent 255, last kept value 7
        // and first moved value 8, the new box gets low 128 and extent 127, and the old one extent
        // 112. The other two channels keep the parent's range.
        fresh.low[c] = uint8_t(16 * CellValue(fresh.cells.front(), channel));
        fresh.extent[c] = uint8_t(oldLow + oldExtent - fresh.low[c]);
        box.extent[c] = uint8_t(16 * CellValue(box.cells.back(), channel) - oldLow);
        // box refers into boxes and may dangle once the vector grows, so its updates have to come
        // before this line.
        boxes.push_back(std::move(fresh));
    }

    std::memset(palette, 0, 1024);
    std::vector<uint8_t> cellBox(kCells, 0);
    for (size_t b = 0; b < boxes.size(); ++b) {
        const TCutBox& box = boxes[b];
        if (box.cells.empty())
            continue;
        std::array<int, 3> sums{0, 0, 0};
        for (uint16_t cell : box.cells) {
            cellBox[cell] = uint8_t(b);
            for (int c = 0; c < 3; ++c)
                sums[size_t(c)] += CellValue(cell, c);
        }
        const int count = int(box.cells.size());
        std::array<int, 3> rgb{};
        // A plain average over cells, not weighted by their pixels. Adding 15 lets a lone cell of
        // value 15 reach 255; values 3 and 4 give (112 + 15) / 2 = 63.
        for (size_t c = 0; c < 3; ++c)
            rgb[c] = (sums[c] * 16 + 15) / count;
        // The same 15 would turn a lone black cell into 15, 15, 15, so such dark results are set
        // to true black.
        if (rgb[0] <= 16 && rgb[1] <= 16 && rgb[2] <= 16)
            rgb = {0, 0, 0};
        SetEntry(palette, int(b), uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2]));
    }
    ForEachPixel(rows24, width, height, rows8, [&](int, int, const uint8_t* bgr) {
        return cellBox[size_t((bgr[2] >> 4) << 8 | (bgr[1] >> 4) << 4 | bgr[0] >> 4)];
    });
    return int(boxes.size());
}

// ---- Fixed palettes ----

template <size_t R, size_t G, size_t B>
int Truncate(const uint8_t* rows24, int width, int height, uint8_t* rows8, uint8_t* palette,
             const std::array<uint8_t, R>& redLevels, const std::array<uint8_t, 256>& redLookup,
             const std::array<uint8_t, G>& greenLevels, const std::array<uint8_t, 256>& greenLookup,
             const std::array<uint8_t, B>& blueLevels, const std::array<uint8_t, 256>& blueLookup) {
    constexpr int count = int(R * G * B);
    // The entry order must match the index formula used for the pixels below. With six levels
    // each, red 255, green 0 and blue 51 give (5 x 6 + 0) x 6 + 1 = 181.
    for (size_t r = 0; r < R; ++r)
        for (size_t g = 0; g < G; ++g)
            for (size_t b = 0; b < B; ++b)
                SetEntry(palette, int((r * G + g) * B + b), redLevels[r], greenLevels[g],
                         blueLevels[b]);
    // 7 x 8 x 4 levels fill 224 entries and leave 32 for grey; 6 x 6 x 6 fill 216 and leave 40.
    FillGrey(palette, count, 128);
    ForEachPixel(rows24, width, height, rows8, [&](int, int, const uint8_t* bgr) {
        return uint8_t((redLookup[bgr[2]] * G + greenLookup[bgr[1]]) * B + blueLookup[bgr[0]]);
    });
    return count;
}

// Keeps one channel per pixel, chosen by diagonal, so neighbouring red, green and blue dots blend
// to the eye. The palette has three ramps of 64 shades, and the remaining 64 entries stay black.
int ChannelDither(const uint8_t* rows24, int width, int height, uint8_t* rows8, uint8_t* palette) {
    std::memset(palette, 0, 1024);
    for (int i = 0; i < 64; ++i) {
        SetEntry(palette, i, uint8_t(4 * i), 0, 0);
        SetEntry(palette, 64 + i, 0, uint8_t(4 * i), 0);
        SetEntry(palette, 128 + i, 0, 0, uint8_t(4 * i));
    }
    ForEachPixel(rows24, width, height, rows8, [](int x, int y, const uint8_t* bgr) {
        switch ((x + y) % 3) {
        case 0:
            return uint8_t(bgr[2] >> 2);
        case 1:
            // Two low bits are lost: green 200 becomes entry 64 + 50 = 114, whose shade is again
            // 200, while 203 ends at 200 too.
            return uint8_t(64 + (bgr[1] >> 2));
        default:
            return uint8_t(128 + (bgr[0] >> 2));
        }
    });
    return 0;
}

int Grayscale(const uint8_t* rows24, int width, int height, uint8_t* rows8, uint8_t* palette) {
    for (int i = 0; i < 256; ++i)
        SetEntry(palette, i, uint8_t(i), uint8_t(i), uint8_t(i));
    ForEachPixel(rows24, width, height, rows8, [](int, int, const uint8_t* bgr) {
        // The weights add up to 256, so the shift brings white back to exactly 255. The palette is
        // a plain ramp, which makes the index the grey value itself.
        return uint8_t((77 * bgr[2] + 150 * bgr[1] + 29 * bgr[0]) >> 8);
    });
    return 0;
}

// ---- Packed images ----

void PutFileAndInfoHeader(uint8_t* out, int width, int height, int bits, uint32_t tableEntries,
                          uint32_t imageSize, uint32_t colorsUsed) {
    // Only fields with content are written, so out must be zeroed beforehand; the compression
    // field, for one, relies on it. With 256 table entries the pixels start at 54 + 1024 = 1078.
    const uint32_t offset = kHeaderSize + 4 * tableEntries;
    out[0] = 'B';
    out[1] = 'M';
    platform::PutLE32(out + 2, offset + imageSize);
    platform::PutLE32(out + 10, offset);
    uint8_t* info = out + 14;
    platform::PutLE32(info, 40);
    platform::PutLE32(info + 4, uint32_t(width));
    // A positive height declares bottom-up rows, the order in which the pixel data is laid out
    // here.
    platform::PutLE32(info + 8, uint32_t(height));
    platform::PutLE16(info + 12, 1);
    platform::PutLE16(info + 14, uint16_t(bits));
    platform::PutLE32(info + 20, imageSize);
    // Zero stands for the full table of the given depth.
    platform::PutLE32(info + 32, colorsUsed);
}

// The bitmap's 24-bit rows, bottom-up, stride (3w + 3) & ~3.
std::vector<uint8_t> Rows24(TBitmap& bitmap) {
    const QImage image = bitmap.Image().convertToFormat(QImage::Format_BGR888);
    const int width = image.width();
    const int height = image.height();
    const size_t stride = size_t(Stride24(width));
    std::vector<uint8_t> rows(stride * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        std::memcpy(rows.data() + size_t(height - 1 - y) * stride, image.constScanLine(y),
                    size_t(width) * 3);
    return rows;
}

// The bitmap at 1 bit (black, white by threshold), 4 bits (nearest standard VGA colour) or
// 24 bits, packed as a file image.
std::vector<uint8_t> PackedImage(TBitmap& bitmap, int bits) {
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    // Rows are padded to whole 32-bit units: 9 pixels at 4 bits are 36 bits and take 8 bytes.
    const size_t stride = size_t((width * bits + 31) / 32) * 4;
    QList<QRgb> table;
    if (bits == 1)
        table = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    else if (bits == 4)
        for (const QRgb vga :
             {qRgb(0, 0, 0), qRgb(128, 0, 0), qRgb(0, 128, 0), qRgb(128, 128, 0), qRgb(0, 0, 128),
              qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192), qRgb(128, 128, 128),
              qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 0), qRgb(0, 0, 255),
              qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)})
            table.push_back(vga);
    const uint32_t imageSize = uint32_t(stride) * uint32_t(height);
    std::vector<uint8_t> out(size_t(kHeaderSize) + 4 * size_t(table.size()) + imageSize, 0);
    PutFileAndInfoHeader(out.data(), width, height, bits, uint32_t(table.size()), imageSize, 0);
    uint8_t* entries = out.data() + kHeaderSize;
    for (qsizetype i = 0; i < table.size(); ++i)
        SetEntry(entries, int(i), uint8_t(qRed(table[i])), uint8_t(qGreen(table[i])),
                 uint8_t(qBlue(table[i])));
    uint8_t* pixels = entries + 4 * table.size();
    // For 24 bits the colour table is empty and this stride equals the one in Rows24, so the rows
    // can be copied in one piece.
    if (bits == 24) {
        const std::vector<uint8_t> rows = Rows24(bitmap);
        std::copy(rows.begin(), rows.end(), pixels);
        return out;
    }
    // Threshold dithering picks the closest table colour for each pixel without spreading the
    // error to its neighbours.
    const QImage indexed =
        bitmap.Image().convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = indexed.constScanLine(y);
        uint8_t* row = pixels + size_t(height - 1 - y) * stride;
        // The leftmost pixel takes the highest bits: at 1 bit, x = 0 sets bit 7; at 4 bits, an
        // even x fills the upper half. Combining with OR depends on the zeroed buffer.
        for (int x = 0; x < width; ++x)
            if (bits == 1)
                row[x >> 3] |= uint8_t((source[x] & 1) << (7 - (x & 7)));
            else
                row[x >> 1] |= uint8_t(source[x] << ((x & 1) ? 0 : 4));
    }
    return out;
}

} // namespace

// rows24 follows the Rows24 layout, rows8 needs Stride8(width) x height bytes and palette 1024.
// The result is the number of palette entries in use, or 0 where the method reports none.
int ReduceRowsTo8Bits(TReductionMethod method, const uint8_t* rows24, int width, int height,
                      uint8_t* rows8, uint8_t* palette) {
    switch (method) {
    case rmPopularity:
        return TPopularity().Reduce(rows24, width, height, rows8, palette);
    case rmMedianCut:
        return MedianCut(rows24, width, height, rows8, palette);
    case rmTruncate7R8G4B:
        return Truncate(rows24, width, height, rows8, palette, kLevels7, kLookup7, kLevels8,
                        kLookup8, kLevels4, kLookup4);
    case rmTruncate6R6G6B:
        return Truncate(rows24, width, height, rows8, palette, kLevels6, kLookup6, kLevels6,
                        kLookup6, kLevels6, kLookup6);
    case rmChannelDither:
        return ChannelDither(rows24, width, height, rows8, palette);
    case rmGrayscale:
        return Grayscale(rows24, width, height, rows8, palette);
    }
    return 0;
}

// Returns a new stream owned by the caller, holding a complete BMP file and positioned at its
// start. method matters only when the target is 8 bits, apart from the direct-save test.
std::unique_ptr<platform::TMemoryStream> BitmapToDIBStream(TBitmap& bitmap, int targetBits,
                                                           TReductionMethod method) {
    if (bitmap.Empty())
        throw platform::EInvalidGraphic("Bitmap image is not valid");
    auto stream = std::make_unique<platform::TMemoryStream>();
    std::vector<uint8_t> bytes;
    // Grey conversion has to recompute colours even when the depth already matches, so it does not
    // take the direct save.
    if (bitmap.BitsPerPixel() == targetBits && method != rmGrayscale) {
        bytes = bitmap.SaveToBmp();
    } else if (targetBits == 1 || targetBits == 4 || targetBits == 24) {
        bytes = PackedImage(bitmap, targetBits);
    } else if (targetBits == 8) {
        const int width = bitmap.Width();
        const int height = bitmap.Height();
        const std::vector<uint8_t> rows = Rows24(bitmap);
        const uint32_t imageSize = uint32_t(Stride8(width)) * uint32_t(height);
        // Headers, 256 palette entries, then pixels. The zero fill covers the header fields and
        // row padding that nothing writes later.
        bytes.assign(size_t(kHeaderSize) + 1024 + imageSize, 0);
        const int colors =
            ReduceRowsTo8Bits(method, rows.data(), width, height, bytes.data() + kHeaderSize + 1024,
                              bytes.data() + kHeaderSize);
        // Written last because the colour count is known only after the reduction.
        PutFileAndInfoHeader(bytes.data(), width, height, 8, 256, imageSize, uint32_t(colors));
    } else {
        controls::AbortNotImplemented();
    }
    stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

} // namespace imaging
