/*
 * Both functions finish by emptying Cache, whereas the public fields can be written directly,
 * which leaves Cache as it was.
 */
#include "imaging/proc/ipdialogparams.h"

namespace imaging {

namespace {

constexpr TIERGBPixel kBlack{0, 0, 0};
constexpr TIERGBPixel kWhite{255, 255, 255};

} // namespace

void TIPDialogParams::SetDefaults() {
    fKeys = {-1, -1, -1, -1};
    Integers1 = {};
    Filter = {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0};
    Colors1 = {kBlack, kWhite, kBlack, kWhite};
    Integers2 = {0, 0, 150, 150};
    Color2 = kWhite;
    Integer3 = 0;
    Flag3 = true;
    Integers4 = {0, 0, 150, 150};
    Double4 = 1.7;
    Flag4 = true;
    Integers5 = {10, 10, 0};
    Flag5 = false;
    Integers6 = {0, 1};
    Doubles6 = {0, 1.0};
    Integers7 = {1, 4};
    Flag7 = true;
    Cache.Clear();
}

void TIPDialogParams::SetKey(int32_t Index, int32_t Value) {
    // A negative Index becomes a huge size_t, so at() throws for -1 as for 4, before fKeys or
    // Cache changes.
    fKeys.at(size_t(Index)) = Value;
    Cache.Clear();
}

} // namespace imaging
