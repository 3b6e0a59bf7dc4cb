// The I/O component's per-format loads and saves of icons, cursors, anymaps, wireless bitmaps
// and headerless pixels.
#include "imaging/core/hyieutils_streams.h"
#include "imaging/io/bmpfilt.h"
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_builtin.h"
#include "platform/rtl/Stream.h"

namespace imaging {

void TZazodEdIO::LoadFromFileICO(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefICO), FileName);
}
void TZazodEdIO::LoadFromStreamICO(platform::TStream& Stream) {
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefICO), &Stream, nullptr);
}
void TZazodEdIO::SaveToFileICO(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefICO), FileName);
}
void TZazodEdIO::SaveToStreamICO(platform::TStream& Stream) {
    SyncSaveBuiltinStream(*IEBuiltinFormat(iefICO), Stream);
}
void TZazodEdIO::LoadFromFileCUR(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefCUR), FileName);
}
void TZazodEdIO::LoadFromStreamCUR(platform::TStream& Stream) {
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefCUR), &Stream, nullptr);
}
void TZazodEdIO::LoadFromFilePXM(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefPXM), FileName);
}
void TZazodEdIO::LoadFromStreamPXM(platform::TStream& Stream) {
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefPXM), &Stream, nullptr);
}
void TZazodEdIO::SaveToFilePXM(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefPXM), FileName);
}
void TZazodEdIO::SaveToStreamPXM(platform::TStream& Stream) {
    SyncSaveBuiltinStream(*IEBuiltinFormat(iefPXM), Stream);
}
void TZazodEdIO::LoadFromFileWBMP(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefWBMP), FileName);
}
void TZazodEdIO::LoadFromStreamWBMP(platform::TStream& Stream) {
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefWBMP), &Stream, nullptr);
}
void TZazodEdIO::SaveToFileWBMP(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefWBMP), FileName);
}
void TZazodEdIO::SaveToStreamWBMP(platform::TStream& Stream) {
    SyncSaveBuiltinStream(*IEBuiltinFormat(iefWBMP), Stream);
}

void TZazodEdIO::LoadFromFileRawPixels(const std::string& FileName) {
    // A missing file raises here, before the image or Params change.
    TIEWideFileStream stream(FileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    LoadFromStreamRawPixels(stream);
    fParams->FileName = FileName;
}

void TZazodEdIO::LoadFromStreamRawPixels(platform::TStream& Stream) {
    Aborting = false;
    try {
        if (!PrepareBitmap()) {
            Aborting = true;
        } else {
            fParams->ResetInfo();
            TIEProgressRecord progress = NewProgress(true);
            IEReadRawPixels(Stream, *fIEBitmap, *fParams, progress);
            fParams->FileName.clear();
            fParams->FileType = iefRawPixels;
            Update();
        }
    } catch (...) {
        DoFinishWork();
        throw;
    }
    DoFinishWork();
}

} // namespace imaging
