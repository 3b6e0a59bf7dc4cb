#pragma once

#include <memory>

#include "imaging/codecs/pdffilt.h"
#include "imaging/codecs/psfilt.h"
#include "platform/rtl/Stream.h"

// The multi-page documents an I/O component holds open across saves, each with the stream it
// is written to (owned). Internal to the component and its tests.
namespace imaging {

class TZazodEdIO;

struct TIEOpenDocuments {
    std::unique_ptr<TIEPSDocument> PS;
    std::unique_ptr<platform::TStream> PSStream;
    std::unique_ptr<TIEPDFDocument> PDF;
    std::unique_ptr<platform::TStream> PDFStream;
    ~TIEOpenDocuments();
};

TIEOpenDocuments& IEOpenDocuments(TZazodEdIO& IO);

} // namespace imaging
