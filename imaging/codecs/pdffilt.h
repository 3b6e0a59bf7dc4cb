#pragma once

#include <memory>
#include <vector>

#include "imaging/core/iepdf.h"

namespace platform {
class TStream;
}

// The PDF 1.4 writer: one page per image, the image placed at the top left of the page and
// fitted into it, coded raw, RunLength, fax, LZW or JPEG. A document is built in memory in three
// steps (begin, add page, end) so that it can stay open across several saves; nothing reaches
// the stream before the end step.
namespace imaging {

class TIEBitmap;
struct TIEProgressRecord;
class TIOParamsVals;

// An open document: every object (numbered from 1 in list order), its pages, images and
// content streams, the catalog and the resources all pages share.
struct TIEPDFDocument {
    TIEPDFObjectList Objects;
    TIEPDFPageList Pages;
    std::vector<TIEPDFStreamObject*> Images, Contents;
    TIEPDFDictionaryObject* Catalog = nullptr;
    TIEPDFDictionaryObject* Resources = nullptr;
};

// An empty document: the catalog (object 1) and the shared resources (object 2).
std::unique_ptr<TIEPDFDocument> IEPDFBegin();
// Adds Bitmap (ie1g or ie24RGB; other formats are coded from an ie24RGB copy) as the next page:
// its image, its content stream and its page object.
void IEPDFAddPage(TIEPDFDocument& Document, TIEBitmap& Bitmap, TIOParamsVals& Params,
                  TIEProgressRecord& Progress);
// Lists the page tree and the information of Params, writes the whole document to Stream in
// one piece (a short write sets Aborting) and frees it; nothing for nil.
void IEPDFEnd(std::unique_ptr<TIEPDFDocument>& Document, platform::TStream& Stream,
              TIOParamsVals& Params, bool& Aborting);

// A one-page document.
void IEWritePDF(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress);

} // namespace imaging
