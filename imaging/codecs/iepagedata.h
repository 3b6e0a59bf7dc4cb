#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pieces the PostScript and PDF writers share: the image a page shows, its bilevel rows packed,
// RunLength-coded and fax-coded, and ASCII85 text appended to a page's data.
namespace imaging {

class TIEBitmap;

// Bitmap when it is ie1g or ie24RGB; otherwise an ie24RGB copy of it made in Copy.
TIEBitmap& IEPageImage(TIEBitmap& Bitmap, TIEBitmap& Copy);

// The rows of an ie1g image from the top, ceil(width / 8) bytes each (1 = white).
std::vector<uint8_t> IEPackedBilevelRows(TIEBitmap& Bitmap);

// Length bytes at Data RunLength-coded as one block, end-of-data byte included.
std::vector<uint8_t> IERunLengthBlock(const uint8_t* Data, int64_t Length);

// The rows of an ie1g image through the Group 4 (G4) or Group 3 two-dimensional row encoder as
// the image holds them (its white, bit 1, is coded as black: readers turn it back with
// BlackIs1), then the finishing call; zero bytes pad the result to a multiple of 4. A short
// write sets Aborting.
std::vector<uint8_t> IEFaxBlock(TIEBitmap& Bitmap, bool G4, bool& Aborting);

// Appends Length bytes at Data to Text as one ASCII85 block (lines of at most 75 characters,
// "~>" and CR LF at the end).
void IEAppendASCII85(std::string& Text, const uint8_t* Data, int64_t Length);

// The image of Width x Height fitted into the page keeping its proportions, in whole points:
// the side that sets the factor takes the page side, the other side x page side div that side;
// each at least 1.
void IEFitToPage(int64_t Width, int64_t Height, int64_t PageWidth, int64_t PageHeight,
                 int32_t& FitWidth, int32_t& FitHeight);

} // namespace imaging
