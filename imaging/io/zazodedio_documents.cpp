// The component's PostScript and PDF saves and the closing of documents held open.
#include "imaging/io/zazodedio_documents.h"

#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_builtin.h"

namespace imaging {

TIEOpenDocuments::~TIEOpenDocuments() = default;

// The reference is to state owned by the component, so it must not be kept beyond the component's
// life.
TIEOpenDocuments& IEOpenDocuments(TZazodEdIO& IO) {
    return *IO.fOpenDocuments;
}

void TZazodEdIO::SaveToFilePS(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefPS), FileName);
}

void TZazodEdIO::SaveToStreamPS(platform::TStream& Stream) {
    SyncSaveBuiltinStream(*IEBuiltinFormat(iefPS), Stream);
}

void TZazodEdIO::SaveToFilePDF(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefPDF), FileName);
}

void TZazodEdIO::SaveToStreamPDF(platform::TStream& Stream) {
    SyncSaveBuiltinStream(*IEBuiltinFormat(iefPDF), Stream);
}

// The document is ended only when it and its stream both exist, and before either is released,
// since ending it needs both. Both pointers are cleared in any case, so a second call finds
// nothing to end.
void TZazodEdIO::ClosePSFile() {
    TIEOpenDocuments& open = *fOpenDocuments;
    if (open.PS && open.PSStream)
        IEPSEnd(open.PS, *open.PSStream, Aborting);
    open.PS.reset();
    open.PSStream.reset();
}

void TZazodEdIO::ClosePDFFile() {
    TIEOpenDocuments& open = *fOpenDocuments;
    // Follows the same steps as ClosePSFile, but ending a PDF also takes Params, so Params must
    // still exist when this runs.
    if (open.PDF && open.PDFStream)
        IEPDFEnd(open.PDF, *open.PDFStream, *fParams, Aborting);
    open.PDF.reset();
    open.PDFStream.reset();
}

} // namespace imaging
