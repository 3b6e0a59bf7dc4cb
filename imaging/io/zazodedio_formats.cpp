// The I/O component's per-format loads and saves of icons, cursors, anymaps, wireless bitmaps,
// GIF, PC Paintbrush, PNG, Targa, DCX, JPEG 2000, camera RAW, DICOM and headerless pixels.
#include <algorithm>
#include <cstring>

#include "imaging/codecs/bmpfilt.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_builtin.h"
#include "imaging/io/zazodedio_threads.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

namespace imaging {

namespace {

// A source stream seen as ending at End: reads stop there and Size answers it. Positions are
// the source's own.
class TStreamEndingAt : public platform::TStream {
public:
    // End is an absolute position in Source, not a length. Source is only referenced, so it must
    // outlive this view, and both share one position: reading here moves the source too.
    TStreamEndingAt(platform::TStream& Source, int64_t End) : fSource(Source), fEnd(End) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        // With End at 1012 and the source at 1000, a request for 50 bytes is cut to 12. At or past
        // End the answer is 0, which readers take as the end of the stream.
        const int64_t left = fEnd - fSource.Position();
        return left > 0 ? fSource.Read(Buffer, std::min(Count, left)) : 0;
    }
    // The view is for reading only; a write stores nothing and reports 0 bytes.
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, int Origin) override {
        // Seeks from the end are measured from fEnd rather than from the source's real end: with
        // fEnd at 1012, an offset of -4 lands on 1008. Other origins pass through unchanged, so a
        // position past fEnd is possible and Read then answers 0.
        if (Origin == platform::soEnd)
            return fSource.Seek(fEnd + Offset, platform::soBeginning);
        return fSource.Seek(Offset, Origin);
    }
    int64_t Size() override { return fEnd; }

private:
    platform::TStream& fSource;
    int64_t fEnd;
};

} // namespace

int32_t TZazodEdIO::LoadFromFileGIF(const std::string& FileName) {
    // FileName is captured by value, so a queued job does not depend on the caller's string. Once
    // the load is queued its frame count is not yet known, and -1 is answered in its place.
    if (QueueJob(iojFileFunc, iojLoads, [this, FileName] { LoadFromFileGIF(FileName); }))
        return -1;
    LoadBuiltinFile(*IEBuiltinFormat(iefGIF), FileName);
    return fParams->GIFImageCount;
}
int32_t TZazodEdIO::LoadFromStreamGIF(platform::TStream& Stream) {
    // The stream is captured by reference, so the caller must keep it alive until a queued job has
    // finished with it.
    if (QueueJob(iojStreamFunc, iojLoads, [this, &Stream] { LoadFromStreamGIF(Stream); }))
        return -1;
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefGIF), &Stream, nullptr);
    return fParams->GIFImageCount;
}
void TZazodEdIO::SaveToFileGIF(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefGIF), FileName);
}
void TZazodEdIO::SaveToStreamGIF(platform::TStream& Stream) {
    SyncSaveBuiltinStream(*IEBuiltinFormat(iefGIF), Stream);
}

void TZazodEdIO::LoadFromFilePCX(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefPCX), FileName);
}

// Queueing comes before anything is read, so the stream's position and header are handled by the
// job itself. Without StreamHeaders the image starts at the current position; otherwise the header
// decides between a refusal, the older headed layout and the length-carrying one.
void TZazodEdIO::LoadFromStreamPCX(platform::TStream& Stream) {
    if (QueueJob(iojStreamProc, iojLoads, [this, &Stream] { LoadFromStreamPCX(Stream); }))
        return;
    const TIEBuiltinFormat& pcx = *IEBuiltinFormat(iefPCX);
    if (!StreamHeaders)
        return SyncLoadBuiltinStream(pcx, &Stream, nullptr);
    // Kept before the header read moves the stream, because both headed layouts measure the
    // image's place from here.
    const int64_t start = Stream.Position();
    // Zero-filled, so after a short read the bytes that did not arrive have a defined value.
    uint8_t header[kIEStreamHeaderSize] = {};
    const int64_t got = ReadStreamHeader(Stream, header);
    // The shortest header, the older kind, has four bytes.
    if (got < 4 || std::memcmp(header, "PCX", 3) != 0)
        return RefuseJob(true);
    // The newer layout needs all 12 bytes and a '2' as the fourth. Anything else that begins with
    // PCX counts as the older kind, including a stream holding only 4 to 11 bytes, whatever its
    // fourth byte is.
    if (got < kIEStreamHeaderSize || header[3] != '2') {
        // The older header: four bytes, the image running to the end of the stream.
        Stream.SetPosition(start + 4);
        return SyncLoadBuiltinStream(pcx, &Stream, nullptr);
    }
    LoadBehindStreamHeader(pcx, Stream, start, header);
}

// Answers the number of bytes read, which may be less than a full header, so callers must check
// it. If the read throws, the job is refused just as for a bad header, and the exception still
// reaches the caller.
int64_t TZazodEdIO::ReadStreamHeader(platform::TStream& Stream, uint8_t* Header) {
    try {
        return Stream.Read(Header, kIEStreamHeaderSize);
    } catch (...) {
        RefuseJob(true);
        throw;
    }
}

// Expects a complete header that began at Start, with the stream standing just behind it.
void TZazodEdIO::LoadBehindStreamHeader(const TIEBuiltinFormat& Format, platform::TStream& Stream,
                                        int64_t Start, const uint8_t* Header) {
    // A length outside the stream would let the reader run past the image.
    const int64_t length = platform::GetLE<int32_t>(Header + 8);
    // The header itself counts towards the end: Start 100 and length 500 give 100 + 12 + 500 =
    // 612. The sum is made in 64 bits, so a large 32-bit length does not wrap.
    const int64_t end = Start + kIEStreamHeaderSize + length;
    if (length < 0 || end > Stream.Size())
        return RefuseJob(true);
    // The view is a local object, so the load has to be done with it before this method returns.
    // Its Size answers end, which is what limits the PCX reader's byte count to this image.
    TStreamEndingAt image(Stream, end);
    SyncLoadBuiltinStream(Format, &image, nullptr);
    // The reader may stop short of the image's last byte or move elsewhere. Setting the position
    // explicitly leaves the stream at whatever follows the image, so several headed images can be
    // loaded one after another.
    Stream.SetPosition(end);
}

void TZazodEdIO::SaveToFilePCX(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefPCX), FileName);
}

void TZazodEdIO::SaveToStreamPCX(platform::TStream& Stream) {
    if (!StreamHeaders)
        return SyncSaveBuiltinStream(*IEBuiltinFormat(iefPCX), Stream);
    // The magic has to match what LoadFromStreamPCX tests: PCX first, then the '2' that marks a
    // header carrying a length.
    SaveBuiltinStreamWithHeader(*IEBuiltinFormat(iefPCX), Stream, "PCX2", false);
}

void TZazodEdIO::LoadFromFilePNG(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefPNG), FileName);
}
void TZazodEdIO::LoadFromStreamPNG(platform::TStream& Stream) {
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefPNG), &Stream, nullptr);
}
void TZazodEdIO::SaveToFilePNG(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefPNG), FileName);
}
void TZazodEdIO::SaveToStreamPNG(platform::TStream& Stream) {
    SyncSaveBuiltinStream(*IEBuiltinFormat(iefPNG), Stream);
}
void TZazodEdIO::LoadFromFileTGA(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefTGA), FileName);
}
void TZazodEdIO::LoadFromStreamTGA(platform::TStream& Stream) {
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefTGA), &Stream, nullptr);
}
void TZazodEdIO::SaveToFileTGA(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefTGA), FileName);
}
void TZazodEdIO::SaveToStreamTGA(platform::TStream& Stream) {
    SyncSaveBuiltinStream(*IEBuiltinFormat(iefTGA), Stream);
}
void TZazodEdIO::LoadFromFileDCX(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefDCX), FileName);
}
void TZazodEdIO::LoadFromStreamDCX(platform::TStream& Stream) {
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefDCX), &Stream, nullptr);
}
void TZazodEdIO::SaveToFileDCX(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefDCX), FileName);
}
void TZazodEdIO::SaveToStreamDCX(platform::TStream& Stream) {
    SyncSaveBuiltinStream(*IEBuiltinFormat(iefDCX), Stream);
}
void TZazodEdIO::LoadFromFileJP2(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefJP2), FileName);
}
void TZazodEdIO::LoadFromStreamJP2(platform::TStream& Stream) {
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefJP2), &Stream, nullptr);
}
void TZazodEdIO::SaveToFileJP2(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefJP2), FileName);
}
void TZazodEdIO::SaveToStreamJP2(platform::TStream& Stream) {
    SyncSaveBuiltinStream(*IEBuiltinFormat(iefJP2), Stream);
}
// The J2K methods share their reader with the JP2 ones. They use a separate row because the file
// type and the written format differ.
void TZazodEdIO::LoadFromFileJ2K(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefJ2K), FileName);
}
void TZazodEdIO::LoadFromStreamJ2K(platform::TStream& Stream) {
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefJ2K), &Stream, nullptr);
}
void TZazodEdIO::SaveToFileJ2K(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefJ2K), FileName);
}
void TZazodEdIO::SaveToStreamJ2K(platform::TStream& Stream) {
    SyncSaveBuiltinStream(*IEBuiltinFormat(iefJ2K), Stream);
}
void TZazodEdIO::LoadFromFileRAW(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefRAW), FileName);
}
void TZazodEdIO::LoadFromStreamRAW(platform::TStream& Stream) {
    // A format registered for the RAW extension takes precedence over the built-in reader. With no
    // such row, or with the built-in one, the load goes through the table. LoadFromFileRAW makes
    // no such check.
    const TIEFileFormatInfo* row = IEFileFormatInfoByExtension("RAW");
    if (row && row->FileType != iefRAW)
        return LoadFromStreamFormat(Stream, row->FileType);
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefRAW), &Stream, nullptr);
}
void TZazodEdIO::LoadFromFileDICOM(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefDICOM), FileName);
}
void TZazodEdIO::LoadFromStreamDICOM(platform::TStream& Stream) {
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefDICOM), &Stream, nullptr);
}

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
// Cursors have loads but no saves here, in line with their table row, whose writer is null.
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

// Headerless pixels have no row in the table of built-in formats, so the load is written out here
// and in the stream form instead of going through LoadBuiltinFile.
void TZazodEdIO::LoadFromFileRawPixels(const std::string& FileName) {
    if (QueueJob(iojFileProc, iojLoadsOverShared,
                 [this, FileName] { LoadFromFileRawPixels(FileName); }))
        return;
    // A missing file raises here, before the image or Params change.
    TIEWideFileStream stream(FileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    LoadFromStreamRawPixels(stream);
    // Must follow the stream load, which clears FileName; set earlier, the name would be lost.
    fParams->FileName = FileName;
}

void TZazodEdIO::LoadFromStreamRawPixels(platform::TStream& Stream) {
    if (QueueJob(iojStreamProc, iojLoadsOverShared,
                 [this, &Stream] { LoadFromStreamRawPixels(Stream); }))
        return;
    // Cleared first, so an abort left over from an earlier operation does not carry into this one.
    Aborting = false;
    try {
        // When no bitmap can be prepared, the load counts as aborted and Params stays untouched;
        // the finish step below still runs.
        if (!PrepareBitmap()) {
            Aborting = true;
        } else {
            // Old file information is cleared before the read, so nothing from the previous image
            // remains beside the new values.
            fParams->ResetInfo();
            TIEProgressRecord progress = NewProgress(true);
            IEReadRawPixels(Stream, *fIEBitmap, *fParams, progress);
            // A stream has no name. LoadFromFileRawPixels fills the name in again after this
            // method returns.
            fParams->FileName.clear();
            fParams->FileType = iefRawPixels;
            Update();
        }
    } catch (...) {
        // On an exception the finish step runs here and the error goes on to the caller; otherwise
        // it runs after the try block. As that second call lies outside the block, one pass does
        // not run it twice.
        DoFinishWork();
        throw;
    }
    DoFinishWork();
}

} // namespace imaging
