/*
 * Chooses a palette for a bitmap during construction of the quantizer, then turns colours into
 * positions in it. A 24-bit colour image is scanned for its distinct colours first; if there are
 * too many, the neural net or the variance split takes over. The net trains on sampled pixels, is
 * scaled back to bytes, gives out its palette and is then sorted by green for lookups. Sorting
 * moves the neurons, so the position stored in each beforehand links a lookup to the palette.
 * RGBIndex uses the tables and handles left by construction and remembers the net's answers for
 * large images.
 */
#include "imaging/core/neurquant.h"

#include "imaging/core/iebitmap.h"
#include "platform/rtl/Round.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging {

// ---- The neural net -----------------------------------------------------------------------

namespace {

constexpr int32_t NetBiasShift = 4; // colour values are scaled by 16 while learning
constexpr int32_t InitAlpha = 1024; // learning rate, 10 bits of fraction
constexpr int32_t RadiusDecrease = 30;
// InitAlpha times 256, the full scale of a ComputeRadPower weight; dividing by it turns a weight
// back into a fraction of the gap.
constexpr int32_t AlphaRadBias = 262144; // 1 << 18
constexpr int32_t Beta = 64;             // 1 << (16 - 10)
constexpr int32_t BetaGamma = 65536;     // 1 << (10 + 16 - 10)

} // namespace

struct TIENeuQuantState {
    int32_t NetSize = 0;
    int32_t MaxNetPos = 0;
    int32_t InitRad = 0;
    int32_t InitRadius = 0;
    int32_t AlphaDec = 0;
    int64_t LengthCount = 0;
    int32_t SampleFactor = 1;
    // Per neuron: blue, green, red, palette index.
    std::vector<std::array<int32_t, 4>> Network;
    std::array<int32_t, 256> NetIndex{};
    std::vector<int32_t> Bias;
    std::vector<int32_t> Freq;
    std::vector<int32_t> RadPower;
    int32_t Width = 0, Height = 0;

    void ComputeRadPower(int32_t Rad, int32_t Alpha);
    int32_t Contest(int32_t B, int32_t G, int32_t R);
    void AlterSingle(int32_t Alpha, int32_t J, int32_t B, int32_t G, int32_t R);
    void AlterNeighbours(int32_t Rad, int32_t J, int32_t B, int32_t G, int32_t R);
    void Learn(TIEBitmap& Source);
    void Unbias();
    void BuildIndex();
};

void TIENeuQuantStateDeleter::operator()(TIENeuQuantState* State) const {
    delete State;
}

// 150000 pixels give 148000 * 13 / 148000 + 2 = 15, so one pixel in 15 is learned; a million would
// give about 90 and are held at 30.
int32_t IENeuQuantSampleFactor(int64_t PixelCount) {
    if (PixelCount < 2000)
        return 1;
    const int64_t factor = platform::Round(double(PixelCount - 2000) * 13 / 148000 + 2);
    return int32_t(std::clamp<int64_t>(factor, 1, 30));
}

// Fills the weights for neurons at distance i from the winner. With Rad 32 and Alpha 1024,
// distance 16 gives (768 << 8) / 1024 * 1024 = 196608, three quarters of AlphaRadBias. A Rad of 0
// skips the loop and its division. Rad must fit RadPower, which holds because it starts at InitRad
// and does not grow.
void TIENeuQuantState::ComputeRadPower(int32_t Rad, int32_t Alpha) {
    for (int32_t i = 0; i < Rad; ++i)
        RadPower[size_t(i)] = ((Rad * Rad - i * i) << 8) / (Rad * Rad) * Alpha;
}

// Finds two winners in one pass: the nearest neuron by plain distance, whose Freq and Bias are
// adjusted at the end, and the one with the smallest biased distance, which is returned for
// training. They can differ. Strict comparisons leave a tie with the lower position.
int32_t TIENeuQuantState::Contest(int32_t B, int32_t G, int32_t R) {
    int32_t bestDistance = INT32_MAX, bestBiasDistance = INT32_MAX;
    int32_t bestPosition = -1, bestBiasPosition = -1;
    for (int32_t i = 0; i < NetSize; ++i) {
        const auto& n = Network[size_t(i)];
        const int32_t dist = std::abs(n[0] - B) + std::abs(n[1] - G) + std::abs(n[2] - R);
        if (dist < bestDistance) {
            bestDistance = dist;
            bestPosition = i;
        }
        // The bias is shifted as an unsigned value: a negative bias counts as about 2^20, so
        // such a neuron wins over every neuron whose bias is 0 or more.
        const int32_t biased = int32_t(uint32_t(dist) - (uint32_t(Bias[size_t(i)]) >> 12));
        if (biased < bestBiasDistance) {
            bestBiasDistance = biased;
            bestBiasPosition = i;
        }
        // Freq decays by 1/1024 and Bias gains the loss times 1024. A Freq below 1024 shifts to 0
        // and does not decay; 256 neurons start that way, at 256.
        const int32_t betaFreq = Freq[size_t(i)] >> 10;
        Freq[size_t(i)] -= betaFreq;
        Bias[size_t(i)] += betaFreq << 10;
    }
    Freq[size_t(bestPosition)] += Beta;
    Bias[size_t(bestPosition)] -= BetaGamma;
    return bestBiasPosition;
}

// Moves the neuron by Alpha / 1024 of the gap: 1024 lands exactly on the colour, 512 covers half.
// Division truncates towards zero, so it does not overshoot.
void TIENeuQuantState::AlterSingle(int32_t Alpha, int32_t J, int32_t B, int32_t G, int32_t R) {
    auto& n = Network[size_t(J)];
    n[0] -= (n[0] - B) * Alpha / InitAlpha;
    n[1] -= (n[1] - G) * Alpha / InitAlpha;
    n[2] -= (n[2] - R) * Alpha / InitAlpha;
}

// Pulls the neurons around J by the weight for their distance; J itself is left to AlterSingle.
// Both bounds are exclusive and stop at the network's ends: J = 1 and Rad = 4 in a large network
// move 2 and 0 with RadPower[1], then 3 and 4 with RadPower[2] and [3]. A gap of 4080 times the
// largest weight, 255 * 1024, still fits 32 bits.
void TIENeuQuantState::AlterNeighbours(int32_t Rad, int32_t J, int32_t B, int32_t G, int32_t R) {
    const int32_t lo = std::max(J - Rad, -1);
    const int32_t hi = std::min(J + Rad, NetSize);
    int32_t up = J + 1, down = J - 1, m = 1;
    auto move = [&](int32_t k, int32_t a) {
        auto& n = Network[size_t(k)];
        n[0] -= (n[0] - B) * a / AlphaRadBias;
        n[1] -= (n[1] - G) * a / AlphaRadBias;
        n[2] -= (n[2] - R) * a / AlphaRadBias;
    };
    while (up < hi || down > lo) {
        const int32_t a = RadPower[size_t(m++)];
        if (up < hi)
            move(up++, a);
        if (down > lo)
            move(down--, a);
    }
}

// Trains on sampled pixels, moving the neuron that Contest returns and its neighbours. Alpha and
// the radius shrink after each hundredth of the samples, so early pixels move many neurons far and
// late ones few neurons a little.
void TIENeuQuantState::Learn(TIEBitmap& Source) {
    AlphaDec = 30 + (SampleFactor - 1) / 3;
    const int64_t samplePixels = LengthCount / (3 * SampleFactor);
    const int64_t delta = std::max<int64_t>(samplePixels / 100, 1);
    int32_t alpha = InitAlpha;
    int32_t radius = InitRadius;
    int32_t rad = radius >> 6;
    // A radius of 1 reaches no neighbour, since both bounds in AlterNeighbours are exclusive.
    if (rad <= 1)
        rad = 0;
    ComputeRadPower(rad, alpha);
    // Steps count pixels; the prime is chosen so that it does not divide the byte count.
    const int64_t step = LengthCount % 499 != 0   ? 499
                         : LengthCount % 491 != 0 ? 491
                         : LengthCount % 487 != 0 ? 487
                                                  : 503;
    const int64_t pixels = int64_t(Width) * Height;
    int64_t pos = 0;
    for (int64_t i = 1; i <= samplePixels; ++i) {
        const int32_t row = int32_t((pos / Width) % Height);
        const int32_t column = int32_t(pos % Width);
        const uint8_t* p = Source.GetScanline(row) + size_t(column) * 3;
        const int32_t b = p[0] << NetBiasShift, g = p[1] << NetBiasShift, r = p[2] << NetBiasShift;
        const int32_t j = Contest(b, g, r);
        AlterSingle(alpha, j, b, g, r);
        if (rad != 0)
            AlterNeighbours(rad, j, b, g, r);
        // A prime step that does not divide the pixel count visits each pixel once before
        // repeating one, which scatters the samples over the image: 1000 pixels give 0, 499, 998,
        // 497. The subtraction loops because an image can be smaller than the step: with 100
        // pixels, 499 wraps to 99.
        pos += step;
        while (pos >= pixels)
            pos -= pixels;
        if (i % delta == 0) {
            alpha -= alpha / AlphaDec;
            radius -= radius / RadiusDecrease;
            rad = radius >> 6;
            if (rad <= 1)
                rad = 0;
            ComputeRadPower(rad, alpha);
        }
    }
}

void TIENeuQuantState::Unbias() {
    for (int32_t i = 0; i < NetSize; ++i) {
        auto& n = Network[size_t(i)];
        for (int c = 0; c < 3; ++c)
            n[c] = int32_t(std::min<uint32_t>(uint32_t(n[c] + 8) >> 4, 255));
        n[3] = i;
    }
}

// Sorts the network by green and records where a lookup starts for each green value: near the
// middle of the neurons that have it, else at the first with more green, else at the last neuron.
// Greens 10, 10, 20 give 0 for values 0 to 9, 1 for 10 and 2 from 11 on. Bias and Freq are not
// reordered, so learning cannot resume afterwards.
void TIENeuQuantState::BuildIndex() {
    int32_t previous = 0, start = 0;
    for (int32_t i = 0; i < NetSize; ++i) {
        int32_t smallest = i;
        for (int32_t j = i + 1; j < NetSize; ++j)
            if (Network[size_t(j)][1] < Network[size_t(smallest)][1])
                smallest = j;
        if (smallest != i)
            std::swap(Network[size_t(i)], Network[size_t(smallest)]);
        const int32_t green = Network[size_t(i)][1];
        if (green != previous) {
            NetIndex[size_t(previous)] = (start + i) >> 1;
            for (int32_t v = previous + 1; v < green; ++v)
                NetIndex[size_t(v)] = i;
            previous = green;
            start = i;
        }
    }
    NetIndex[size_t(previous)] = (start + MaxNetPos) >> 1;
    for (int32_t v = previous + 1; v < 256; ++v)
        NetIndex[size_t(v)] = MaxNetPos;
}

// The order of the last steps matters: the palette is copied after Unbias has made bytes of the
// values and before BuildIndex moves neurons away from their stored positions.
TIENeuQuantHandle IENeuQuantCreate(TIEBitmap& Source, std::span<TIERGBPixel> Palette,
                                   int32_t /*Reserved*/, int32_t N, int32_t Quality) {
    TIENeuQuantHandle state(new TIENeuQuantState);
    TIENeuQuantState& s = *state;
    N = std::clamp(N, 1, 256);
    s.NetSize = N;
    s.MaxNetPos = N - 1;
    s.InitRad = N >> 3;
    s.InitRadius = s.InitRad << 6;
    s.Width = Source.Width();
    s.Height = Source.Height();
    const int64_t pixels = int64_t(s.Width) * s.Height;
    // Quality 50 gives int(14.5) + 1 = 15, 100 gives 1 and 0 gives 30; the clamp keeps other
    // values in that range.
    s.SampleFactor =
        Quality == -1 ? IENeuQuantSampleFactor(pixels) : int32_t((100 - Quality) / 100.0 * 29) + 1;
    s.SampleFactor = std::clamp(s.SampleFactor, 1, 30);
    s.LengthCount = pixels * 3;
    s.Network.resize(size_t(N));
    s.Bias.assign(size_t(N), 0);
    s.Freq.assign(size_t(N), 65536 / N);
    s.RadPower.assign(size_t(std::max(s.InitRad, 1)), 0);
    for (int32_t i = 0; i < N; ++i) {
        const int32_t v = (i << 12) / N;
        s.Network[size_t(i)] = {v, v, v, 0};
    }
    if (pixels > 0)
        s.Learn(Source);
    s.Unbias();
    for (int32_t i = 0; i < N && size_t(i) < Palette.size(); ++i) {
        const auto& n = s.Network[size_t(i)];
        Palette[size_t(i)] = {uint8_t(n[0]), uint8_t(n[1]), uint8_t(n[2])};
    }
    s.BuildIndex();
    return state;
}

// Searches up and down from the start position for the smallest sum of channel differences. As the
// network is sorted by green, a direction ends once its green gap alone reaches the best distance.
// The initial limit of 1000 exceeds the largest possible sum, 765, so the first neuron tested is
// accepted.
int32_t IENeuQuantIndex(const TIENeuQuantState& State, const TIERGBPixel& Color) {
    const int32_t b = Color.b, g = Color.g, r = Color.r;
    int32_t bestDistance = 1000, best = -1;
    int32_t i = State.NetIndex[size_t(g)], j = i - 1;
    const int32_t n = State.NetSize;
    auto test = [&](const std::array<int32_t, 4>& p, int32_t d) {
        d = std::abs(d) + std::abs(p[0] - b);
        if (d < bestDistance) {
            d += std::abs(p[2] - r);
            if (d < bestDistance) {
                bestDistance = d;
                best = p[3];
            }
        }
    };
    while (i < n || j >= 0) {
        if (i < n) {
            const auto& p = State.Network[size_t(i)];
            const int32_t d = p[1] - g;
            if (d >= bestDistance) {
                i = n;
            } else {
                ++i;
                test(p, d);
            }
        }
        if (j >= 0) {
            const auto& p = State.Network[size_t(j)];
            const int32_t d = g - p[1];
            if (d >= bestDistance) {
                j = -1;
            } else {
                --j;
                test(p, d);
            }
        }
    }
    return best;
}

// ---- The quantizer ----------------------------------------------------------------------

namespace {

// Images of fewer pixels ask the neural net directly (see TIEQuantizer::fNetMemo).
constexpr int64_t kNetMemoMinPixels = int64_t(1) << 20;

inline uint32_t ColorKey(const TIERGBPixel& c) {
    return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
}

inline size_t KeySlot(uint32_t Key, size_t Mask) {
    return size_t((Key * 2654435761u) >> 8) & Mask;
}

// The end of the run of pixels equal to Row[X] (the first other position, or Width): inside a
// run every byte equals the one three bytes before it, so the bytes are compared sixteen at a
// time against themselves shifted by one pixel.
int32_t RunEnd(const TIERGBPixel* Row, int32_t X, int32_t Width) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(Row);
    size_t i = size_t(X) * 3 + 3;
    const size_t end = size_t(Width) * 3;
#if defined(__SSE2__)
    for (; i + 16 <= end; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i - 3));
        const auto same = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
        // The first unequal byte, divided by 3, is the pixel that ends the run: from i = 3, 4
        // equal bytes lead to byte 7, in pixel 2.
        if (same != 0xFFFF)
            return int32_t((i + size_t(std::countr_one(same))) / 3);
    }
#endif
    while (i < end && bytes[i] == bytes[i - 3])
        ++i;
    return int32_t(i / 3);
}

} // namespace

// Numbers the colours by first appearance and gives up at the first one beyond fColorCount,
// releasing both tables so that no partial result remains.
bool TIEQuantizer::CollectExactColors(std::span<TIERGBPixel> Palette, bool KeepIndexes) {
    // Room for four times the colours asked for keeps the open-addressed table sparse: most
    // probes end at their first slot.
    size_t capacity = 16;
    while (capacity < size_t(fColorCount) * 4)
        capacity <<= 1;
    fExactSlots.assign(capacity, TExactSlot{0, -1});
    TExactSlot* slots = fExactSlots.data();
    const size_t mask = capacity - 1;
    std::vector<TIERGBPixel> colors;
    const int32_t width = fBitmap.Width(), height = fBitmap.Height();
    // Indexes are bytes: only palettes of up to 256 colours keep them. Without the memory for
    // them the caller looks each colour up instead.
    if (KeepIndexes && fColorCount <= 256) {
        try {
            fExactIndexes.resize(size_t(width) * size_t(height));
        } catch (const std::bad_alloc&) {
            fExactIndexes = {};
        }
    }
    const bool keep = !fExactIndexes.empty();
    uint8_t* out = fExactIndexes.data();
    for (int32_t y = 0; y < height; ++y) {
        const auto* p = reinterpret_cast<const TIERGBPixel*>(fBitmap.GetScanline(y));
        // A run of one colour is looked up once.
        for (int32_t x = 0, end; x < width; x = end) {
            const uint32_t key = ColorKey(p[x]);
            size_t slot = KeySlot(key, mask);
            // Index, not Key, marks an unused slot, because key 0 is black. A black pixel does
            // stop at an unused slot on equal keys, but the next test still adds it. Free slots
            // remain, so the probe ends.
            while (slots[slot].Key != key && slots[slot].Index >= 0)
                slot = (slot + 1) & mask;
            if (slots[slot].Index < 0) {
                if (int32_t(colors.size()) == fColorCount) {
                    fExactSlots = {};
                    fExactIndexes = {};
                    return false;
                }
                slots[slot] = TExactSlot{key, int32_t(colors.size())};
                colors.push_back(p[x]);
            }
            end = RunEnd(p, x, width);
            if (keep)
                std::fill(out + x, out + end, uint8_t(slots[slot].Index));
        }
        if (keep)
            out += width;
    }
    for (size_t i = 0; i < colors.size() && i < Palette.size(); ++i)
        Palette[i] = colors[i];
    return true;
}

// The ie8p test precedes the gray one, so a gray ie8p image keeps its own palette, as RGBIndex
// expects. With an exact palette none of these branches runs and fMethod stays 0, although there
// is no net.
TIEQuantizer::TIEQuantizer(TIEBitmap& Bitmap, std::span<TIERGBPixel> Palette, int32_t /*Reserved*/,
                           int32_t ColorCount, bool KeepIndexes)
    : fColorCount(ColorCount), fBitmap(Bitmap) {
    fIsGray = IEIsGrayBitmap(&Bitmap);
    const TIEPixelFormat format = Bitmap.PixelFormat();
    if (!fIsGray && format == ie24RGB)
        fHasExactPalette = fColorCount > 0 && CollectExactColors(Palette, KeepIndexes);
    if (format == ie24RGB && !fIsGray && !fHasExactPalette) {
        switch (IEQuantizerMethod) {
        case -1:
            fMethod = fColorCount < 128 ? 1 : 0;
            break;
        case 1:
            fMethod = 1;
            break;
        default:
            fMethod = 0;
        }
        if (fMethod == 0)
            fNeuQuant = IENeuQuantCreate(Bitmap, Palette, 0, fColorCount, IENeuralQuantizerQuality);
        else
            fStdQuant = IEStdQuantCreate(Bitmap, Palette, 0, fColorCount);
    } else if (format == ie8p) {
        for (int32_t i = 0; i < fColorCount && size_t(i) < Palette.size(); ++i)
            Palette[size_t(i)] = Bitmap.GetPaletteColor(i);
    } else if (fIsGray) {
        for (int32_t i = 0; i < fColorCount && size_t(i) < Palette.size(); ++i) {
            // 16 colours give 0, 16 and so on to 240. RGBIndex scales back: red 200 gives 12, the
            // entry holding 192.
            const auto v = uint8_t(int32_t(256.0 / fColorCount * i));
            Palette[size_t(i)] = {v, v, v};
        }
    }
}

TIEQuantizer::~TIEQuantizer() = default;

int32_t TIEQuantizer::RGBIndex(const TIERGBPixel& Color) {
    if (fHasExactPalette) {
        const uint32_t key = ColorKey(Color);
        const size_t mask = fExactSlots.size() - 1;
        for (size_t slot = KeySlot(key, mask); fExactSlots[slot].Index >= 0;
             slot = (slot + 1) & mask)
            if (fExactSlots[slot].Key == key)
                return fExactSlots[slot].Index;
        return -1;
    }
    // An ie8p image's palette is its own, gray or not: its colours are found there.
    if (fBitmap.PixelFormat() == ie8p) {
        const int32_t length = fBitmap.GetPaletteLength();
        for (int32_t i = 0; i < length; ++i)
            if (fBitmap.GetPaletteColor(i) == Color)
                return i;
        return -1;
    }
    if (fIsGray)
        return int32_t(double(Color.r) * fColorCount / 256);
    if (fNeuQuant) {
        // The flag is set before the attempt, so a failed allocation is not repeated and later
        // calls search the net directly. The table takes 2^24 entries of 2 bytes, 32 MB.
        if (!fNetMemoTried) {
            fNetMemoTried = true;
            if (int64_t(fBitmap.Width()) * fBitmap.Height() >= kNetMemoMinPixels)
                fNetMemo.reset(static_cast<uint16_t*>(std::calloc(size_t(1) << 24, 2)));
        }
        if (!fNetMemo)
            return IENeuQuantIndex(*fNeuQuant, Color);
        uint16_t& known = fNetMemo.get()[ColorKey(Color)];
        // Adding 1 keeps index 0 apart from the zero of an unasked colour; index 255 becomes 256,
        // hence the 16-bit entries.
        if (known == 0)
            known = uint16_t(IENeuQuantIndex(*fNeuQuant, Color) + 1);
        return int32_t(known) - 1;
    }
    if (fStdQuant)
        return IEStdQuantIndex(*fStdQuant, Color);
    return 0;
}

} // namespace imaging
