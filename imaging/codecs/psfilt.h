#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class TStream;
}

// The PostScript Level 2 writer: one page per image, the image fitted into the page and its data
// RunLength-, fax- or JPEG-coded and carried as ASCII85 text. A document is built in three steps
// (begin, add page, end) so that it can stay open across several saves.
namespace imaging {

class TIEBitmap;
struct TIEProgressRecord;
class TIOParamsVals;

// An open document: where its "%%Pages: " line is, where the next page (or the trailer) goes,
// and the pages written, for streams that cannot be read back.
struct TIEPSDocument {
    int64_t PagesPosition = 0;
    int64_t NextPagePosition = 0;
    int32_t Pages = 0;
};

// The current local time in the document's creation date form ("Mon Jan 05 09:07:03 2026").
std::string IEPSDateText();

// Writes the document's header comments and prolog; answers the open document.
std::unique_ptr<TIEPSDocument> IEPSBegin(platform::TStream& Stream, TIOParamsVals& Params,
                                         bool& Aborting);
// Adds Bitmap (ie1g or ie24RGB; other formats are coded from an ie24RGB copy) as the next page
// and raises the page count.
void IEPSAddPage(TIEPSDocument& Document, platform::TStream& Stream, TIEBitmap& Bitmap,
                 TIEProgressRecord& Progress, TIOParamsVals& Params);
// Writes the trailer after the last page and frees the document; nothing for nil.
void IEPSEnd(std::unique_ptr<TIEPSDocument>& Document, platform::TStream& Stream, bool& Aborting);

// A one-page document.
void IEWritePS(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
               TIEProgressRecord& Progress);

} // namespace imaging
