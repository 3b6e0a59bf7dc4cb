#pragma once

#include <memory>

namespace platform {
class TStream;
}

// The I/O component's PSD row: loads of the merged image or of the layers into an attached
// view, header-only reads, and saves of a view's layers.
namespace imaging {

class TIEBitmap;
class TIEMask;
class TZazodEdIO;
struct TIEProgressRecord;

// With PSDReadLayers and an attached TZazodEdView the document's layers go into the view
// (after clearing it when PSDLayersReplace); otherwise the merged image into IEBitmap, taking
// the alpha of a document's single layer.
void IELoadPSD(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
               std::unique_ptr<TIEMask>& Mask);
void IELoadPSDParams(TZazodEdIO& IO, TIEBitmap& Image, platform::TStream& Stream,
                     TIEProgressRecord& Progress);
// With an attached TZazodEdView: its layers, and their rendering as the merged image in the
// first layer's pixel format; otherwise Image alone.
void IESavePSD(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
               TIEProgressRecord& Progress);

} // namespace imaging
