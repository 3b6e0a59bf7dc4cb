#pragma once

#include <cstdint>

// The print preview's page placement settings, kept for printing code; the margins in inches.
namespace imaging {

struct TIOPrintPreviewParams {
    double MarginLeft = 1.0;
    double MarginTop = 1.0;
    double MarginRight = 1.0;
    double MarginBottom = 1.0;
    uint8_t Position = 4; // centred on the page
    uint8_t Size = 1;     // fitted to the page
    double Width = -1.0;  // -1: from the image
    double Height = -1.0;
    double Gamma = 1.0;
};

} // namespace imaging
