/*
 * Restores the gray weights, summing to 100, and the dialog background.
 */
#include "imaging/core/hyiedefs.h"

namespace imaging {

void IEDefsUnitInit() {
    IEGrayWeightRed = 21;
    IEGrayWeightGreen = 71;
    IEGrayWeightBlue = 8;
    IEDialogsBackground = 0;
}

void IEDefsUnitFinal() {}

} // namespace imaging
