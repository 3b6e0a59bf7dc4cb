/*
 * Cuts an image's colours into at most 256 boxes and makes the mean of each box a palette entry.
 * One pass over the pixels fills a histogram of the top five bits of each channel; the later steps
 * work on that and on the per-axis counts kept in the boxes. The box with the largest variance is
 * split repeatedly until there are enough boxes or none has variance left. The box numbers are
 * finally written into a map, so that a lookup is a single read.
 */
#include "imaging/core/stdquant.h"

#include "imaging/core/iebitmap.h"
#include "platform/rtl/Round.h"

#include <algorithm>
#include <array>
#include <vector>

namespace imaging {

namespace {

constexpr int Cells = 32;
constexpr int MaxBoxes = 256;
// The score of an axis that cannot be split.
constexpr double FailedAxisScore = 17523.6;

// Marginals count the pixels at each coordinate of each axis, so mean and variance need at most 32
// values per axis instead of a walk over the cells.
struct TBox {
    double Variance = 0;
    std::array<double, 3> Mean{}; // red, green, blue in cell units
    int32_t Count = 0;
    std::array<std::array<int32_t, Cells>, 3> Marginals{};
    std::array<int32_t, 3> Lower{}; // inclusive
    std::array<int32_t, 3> Upper{}; // exclusive
};

inline int32_t CellIndex(int r, int g, int b) {
    return (r << 10) | (g << 5) | b;
}

} // namespace

struct TIEStdQuantState {
    std::vector<uint32_t> Histogram = std::vector<uint32_t>(Cells * Cells * Cells, 0);
    std::vector<TBox> Boxes = std::vector<TBox>(MaxBoxes);
    std::vector<uint8_t> InverseMap = std::vector<uint8_t>(Cells * Cells * Cells, 0);
    int64_t Total = 0;
    int32_t Wanted = 0;
    int32_t BoxCount = 0;

    void Statistics(TBox& Box) const;
    bool SplitAxis(const TBox& Box, int Axis, TBox& First, TBox& Second) const;
    bool Split(int32_t Index, int32_t NewIndex);
};

void TIEStdQuantStateDeleter::operator()(TIEStdQuantState* State) const {
    delete State;
}

// Adds up the squared deviations on the three axes and divides by the image's Total rather than
// Count, so that large boxes weigh more when one is picked. With 2 pixels at red 10 and 2 at 14,
// the mean is 12 and the sum 592 - 576 = 16; a Total of 8 makes it 2.
void TIEStdQuantState::Statistics(TBox& Box) const {
    Box.Variance = 0;
    if (Box.Count == 0)
        return;
    for (int axis = 0; axis < 3; ++axis) {
        double s1 = 0, s2 = 0;
        for (int v = Box.Lower[axis]; v < Box.Upper[axis]; ++v) {
            s1 += double(v) * Box.Marginals[axis][v];
            s2 += double(v) * v * Box.Marginals[axis][v];
        }
        Box.Mean[axis] = s1 / Box.Count;
        Box.Variance += s2 - Box.Mean[axis] * Box.Mean[axis] * Box.Count;
    }
    Box.Variance /= double(Total);
}

bool TIEStdQuantState::SplitAxis(const TBox& Box, int Axis, TBox& First, TBox& Second) const {
    const auto& m = Box.Marginals[Axis];
    const double mean = Box.Mean[Axis];
    const int32_t lower = Box.Lower[Axis], upper = Box.Upper[Axis];
    if (lower + 1 == upper)
        return false;
    const int32_t first = int32_t(platform::Round((lower + mean) * 0.5));
    const int32_t last = int32_t(platform::Round((upper + mean) * 0.5));
    int64_t below = 0;
    for (int32_t v = lower; v < first; ++v)
        below += m[v];
    int32_t bestCut = first;
    int64_t bestBelow = Box.Count;
    double moment = 0, bestScore = -1;
    for (int32_t v = first; v <= last && v < Cells; ++v) {
        below += m[v];
        // With no pixels above v the score would divide by zero. If no cut was scored before,
        // bestBelow still equals Count and the split is refused below.
        if (below == Box.Count)
            break;
        moment += double(v) * m[v] / Box.Count;
        const double d = mean - moment;
        const double score = double(below) / double(Box.Count - below) * d * d;
        if (score > bestScore) {
            bestScore = score;
            bestCut = v;
            bestBelow = below;
        }
    }
    // Upper is exclusive, so the cell at bestCut stays in the first half.
    const int32_t cut = bestCut + 1;
    First = Box;
    First.Count = int32_t(bestBelow);
    First.Upper[Axis] = cut;
    Second = Box;
    Second.Count = int32_t(Box.Count - bestBelow);
    Second.Lower[Axis] = cut;
    if (First.Count == 0 || Second.Count == 0)
        return false;

    // The histogram is walked for the first half alone; the second half's counts follow by
    // subtraction from the parent.
    for (auto& marginal : First.Marginals)
        marginal.fill(0);
    for (int r = First.Lower[0]; r < First.Upper[0]; ++r)
        for (int g = First.Lower[1]; g < First.Upper[1]; ++g)
            for (int b = First.Lower[2]; b < First.Upper[2]; ++b) {
                const uint32_t n = Histogram[size_t(CellIndex(r, g, b))];
                if (n == 0)
                    continue;
                First.Marginals[0][r] += int32_t(n);
                First.Marginals[1][g] += int32_t(n);
                First.Marginals[2][b] += int32_t(n);
            }
    for (int axis = 0; axis < 3; ++axis)
        for (int v = 0; v < Cells; ++v)
            Second.Marginals[axis][v] = Box.Marginals[axis][v] - First.Marginals[axis][v];
    // Empty margins are trimmed off, which can leave cells outside every box; those keep 0 in
    // InverseMap.
    for (TBox* box : {&First, &Second}) {
        for (int axis = 0; axis < 3; ++axis) {
            const auto& marginal = box->Marginals[axis];
            int lo = box->Lower[axis], hi = box->Upper[axis] - 1;
            while (lo < hi && marginal[lo] == 0)
                ++lo;
            while (hi > lo && marginal[hi] == 0)
                --hi;
            box->Lower[axis] = lo;
            box->Upper[axis] = hi + 1;
        }
        Statistics(*box);
    }
    return true;
}

// Splits copies of the box on the three axes and stores the best pair of halves. A box that cannot
// be split gets variance 0, or IEStdQuantCreate would keep picking it without end. Boxes has its
// full size from the start, so the reference stays valid.
bool TIEStdQuantState::Split(int32_t Index, int32_t NewIndex) {
    TBox& box = Boxes[size_t(Index)];
    if (box.Variance == 0 || box.Count == 0) {
        box.Variance = 0;
        return false;
    }
    std::array<TBox, 3> firsts, seconds;
    std::array<double, 3> scores;
    bool any = false;
    for (int axis = 0; axis < 3; ++axis) {
        if (SplitAxis(box, axis, firsts[axis], seconds[axis])) {
            scores[axis] = firsts[axis].Variance + seconds[axis].Variance;
            any = true;
        } else {
            // Loses to a real score: coordinates from 0 to 31 have a variance of at most 240.25
            // per axis, about 721 for three.
            scores[axis] = FailedAxisScore;
        }
    }
    if (!any) {
        box.Variance = 0;
        return false;
    }
    int best = 0; // red wins ties over green and blue, green over blue
    for (int axis = 1; axis < 3; ++axis)
        if (scores[axis] < scores[best])
            best = axis;
    Boxes[size_t(NewIndex)] = seconds[best];
    box = firsts[best];
    return true;
}

TIEStdQuantHandle IEStdQuantCreate(TIEBitmap& Source, std::span<TIERGBPixel> Palette,
                                   int32_t /*Reserved*/, int32_t Wanted) {
    TIEStdQuantHandle state(new TIEStdQuantState);
    TIEStdQuantState& s = *state;
    const int32_t width = Source.Width(), height = Source.Height();
    s.Total = int64_t(width) * height;
    s.Wanted = std::clamp(Wanted, 1, MaxBoxes);
    TBox& whole = s.Boxes[0];
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = Source.GetScanline(y);
        for (int32_t x = 0; x < width; ++x, p += 3) {
            const int r = p[2] >> 3, g = p[1] >> 3, b = p[0] >> 3;
            ++whole.Marginals[0][r];
            ++whole.Marginals[1][g];
            ++whole.Marginals[2][b];
            ++s.Histogram[size_t(CellIndex(r, g, b))];
        }
    }
    whole.Lower = {0, 0, 0};
    whole.Upper = {Cells, Cells, Cells};
    whole.Count = int32_t(std::min<int64_t>(s.Total, INT32_MAX));
    if (s.Total > 0)
        s.Statistics(whole);

    int32_t n = 1;
    while (n < s.Wanted) {
        int32_t pick = -1;
        double bestVariance = 0;
        for (int32_t i = 0; i < n; ++i)
            if (s.Boxes[size_t(i)].Variance > bestVariance) {
                bestVariance = s.Boxes[size_t(i)].Variance;
                pick = i;
            }
        // Boxes of variance 0 are not picked, so an image with few distinct cells ends with fewer
        // boxes than wanted.
        if (pick < 0)
            break;
        if (s.Split(pick, n))
            ++n;
    }
    for (int32_t i = 0; i < n; ++i) {
        const TBox& box = s.Boxes[size_t(i)];
        for (int r = box.Lower[0]; r < box.Upper[0]; ++r)
            for (int g = box.Lower[1]; g < box.Upper[1]; ++g)
                for (int b = box.Lower[2]; b < box.Upper[2]; ++b)
                    s.InverseMap[size_t(CellIndex(r, g, b))] = uint8_t(i);
        // Mean runs red, green, blue while the entry starts with blue. A mean of 12.4 becomes 12
        // << 3 = 96, and the highest value is 248.
        if (size_t(i) < Palette.size())
            Palette[size_t(i)] = {uint8_t(platform::Round(box.Mean[2]) << 3),
                                  uint8_t(platform::Round(box.Mean[1]) << 3),
                                  uint8_t(platform::Round(box.Mean[0]) << 3)};
    }
    s.BoxCount = n;
    return state;
}

int32_t IEStdQuantIndex(const TIEStdQuantState& State, const TIERGBPixel& Color) {
    // Channel values that differ in the low three bits alone share a cell: 96 to 103 are cell 12.
    return State.InverseMap[size_t(CellIndex(Color.r >> 3, Color.g >> 3, Color.b >> 3))];
}

int32_t IEStdQuantBoxCount(const TIEStdQuantState& State) {
    return State.BoxCount;
}

} // namespace imaging
