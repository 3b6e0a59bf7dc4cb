// The I/O component's jobs: loads, saves and header-only reads, by extension, by content and by
// format code, through the built-in format table or the registry.
#include "imaging/io/zazodedio.h"

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/io/ieurl.h"
#include "imaging/io/zazodedio_builtin.h"
#include "imaging/io/zazodedio_savetarget.h"
#include "imaging/io/zazodedio_threads.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Stream.h"

namespace imaging {

namespace {

constexpr platform::TColor kWhite = 0xFFFFFF;

bool IsURL(const std::string& name) {
    const std::string lower = platform::LowerCase(name.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://") ||
           lower.starts_with("ftp://");
}

// These formats go to the vectorial loaders and must be tested before the built-in table is
// consulted.
bool IsVectorial(TIEFileFormat code) {
    return code == iefIEV || code == iefLYR || code == iefALL;
}

std::string LowerExtension(const std::string& name) {
    return platform::LowerCase(platform::ExtractFileExt(name));
}

// A memory stream over a caller's block, not copied and not freed.
class TBlockStream : public platform::TCustomMemoryStream {
public:
    // The const_cast only satisfies SetPointer; Write stores nothing and returns 0, so the
    // caller's block is not changed through it.
    TBlockStream(const void* data, int64_t size) { SetPointer(const_cast<void*>(data), size); }
    int64_t Write(const void*, int64_t) override { return 0; }
};

// Runs a job's Body, then Finish also when Body raises: a job that raised failed, so Aborting
// is set before Finish reports it (the exception passes on afterwards).
template <typename Body, typename Finish>
void WithFinally(bool& Aborting, Body body, Finish finish) {
    try {
        body();
    } catch (...) {
        Aborting = true;
        finish();
        throw;
    }
    // This call stands outside the try block, so an exception from finish itself does not run it a
    // second time.
    finish();
}

std::unique_ptr<TIEWideFileStream> OpenForReading(const std::string& fileName) {
    return std::make_unique<TIEWideFileStream>(fileName,
                                               platform::fmOpenRead | platform::fmShareDenyWrite);
}

} // namespace

// ---- loads ----

void TZazodEdIO::LoadFromFile(const std::string& FileName) {
    // When QueueJob returns true the job has been handed over, and the lambda later calls this
    // same method, which must then get false and go on. The name is captured by value because the
    // caller's string may be gone by then. The other jobs follow the same pattern.
    if (QueueJob(iojFileProc, iojLoads, [this, FileName] { LoadFromFile(FileName); }))
        return;
    if (!fIEBitmap || FileName.empty())
        return RefuseJob(true);
    // Tested before the extension, so a URL ending in .avi is downloaded and not opened as a local
    // file.
    if (IsURL(FileName))
        return LoadFromURL(FileName);
    if (LowerExtension(FileName) == ".avi") {
        // A file that does not open stays a failure (LoadFromAVI would clear Aborting).
        OpenAVIFile(FileName);
        if (Aborting)
            DoFinishWork();
        else
            LoadFromAVI(fParams->ImageIndex());
        CloseAVIFile();
        fParams->FileName = FileName;
        fParams->FileType = iefAVI;
        return;
    }
    const TIEFileFormatInfo* row = IEFileFormatInfoByExtension(LowerExtension(FileName));
    if (!row)
        return RefuseJob(true);
    // A built-in row tries the vectorial loader, then the table's reader, then the metafile
    // import. One that fits none of these falls through to LoadRegisteredFile, which resets Params
    // and refuses it.
    if (row->Internal) {
        if (IsVectorial(row->FileType))
            return LoadFromFileVectorial(FileName, row->FileType);
        const TIEBuiltinFormat* format = IEBuiltinFormat(row->FileType);
        if (format && format->Read)
            return LoadBuiltinFile(*format, FileName);
        if (row->FileType == iefWMF || row->FileType == iefEMF)
            return ImportMetafileFromFile(FileName, -1, -1, true);
    }
    LoadRegisteredFile(*row, FileName);
}

void TZazodEdIO::LoadFromURL(const std::string& URL) {
    if (QueueJob(iojURLProc, iojLoads, [this, URL] { LoadFromURL(URL); }))
        return;
    // A previous job's outcome must not stop this download at its first byte.
    Aborting = false;
    platform::TMemoryStream stream;
    std::string contentHint;
    const bool downloaded = IEDownloadURL(
        URL, stream, ProxyAddress, contentHint, [this] { return CheckAbort(); }, this, ProgressProc,
        ProxyPassword, ProxyUser);
    if (!downloaded)
        return RefuseJob(true);
    // The download leaves the position behind the data, while format detection needs the first
    // bytes. The stream is local, so the nested LoadFromStream must run in place and not be
    // queued.
    stream.SetPosition(0);
    LoadFromStream(stream);
}

void TZazodEdIO::LoadFromFileAuto(const std::string& FileName) {
    if (QueueJob(iojFileProc, iojLoads, [this, FileName] { LoadFromFileAuto(FileName); }))
        return;
    // The recognised format wins over the name; only when none is recognised does LoadFromFile
    // decide by extension.
    const TIEFileFormat code = IEFindFileFormat(FileName, false);
    if (code != iefUnknown)
        LoadFromFileFormat(FileName, code);
    else
        LoadFromFile(FileName);
}

void TZazodEdIO::LoadFromFileFormat(const std::string& FileName, TIEFileFormat FileType) {
    if (QueueJob(iojFileIntProc, iojLoads,
                 [this, FileName, FileType] { LoadFromFileFormat(FileName, FileType); }))
        return;
    const TIEFileFormatInfo* row = IEFileFormatInfoByType(FileType);
    if (!row || !fIEBitmap)
        return RefuseJob(true);
    if (row->Internal) {
        if (IsVectorial(FileType))
            return LoadFromFileVectorial(FileName, FileType);
        const TIEBuiltinFormat* format = IEBuiltinFormat(FileType);
        if (format && format->Read)
            return LoadBuiltinFile(*format, FileName);
        if (FileType == iefWMF || FileType == iefEMF)
            return ImportMetafileFromFile(FileName, -1, -1, true);
        // From here the extension decides and FileType no longer counts, as LoadFromFile looks the
        // format up anew.
        if (FileType == iefPS || FileType == iefPDF)
            return LoadFromFile(FileName);
        return RefuseJob(true);
    }
    LoadRegisteredFile(*row, FileName);
}

void TZazodEdIO::LoadFromStream(platform::TStream& Stream) {
    // The stream is captured by reference, so the caller must keep it alive until a queued job has
    // run.
    if (QueueJob(iojStreamProc, iojLoads, [this, &Stream] { LoadFromStream(Stream); }))
        return;
    const TIEFileFormat code = IEDetectFileFormat(Stream);
    // Refusing here also ends the mutual calls: LoadFromStreamFormat passes iefUnknown to this
    // method, which hands back only a known code.
    if (code == iefUnknown)
        return RefuseJob(true);
    LoadFromStreamFormat(Stream, code);
}

void TZazodEdIO::LoadFromStreamFormat(platform::TStream& Stream, TIEFileFormat FileType) {
    if (QueueJob(iojStreamIntProc, iojLoads,
                 [this, &Stream, FileType] { LoadFromStreamFormat(Stream, FileType); }))
        return;
    if (FileType == iefUnknown)
        return LoadFromStream(Stream);
    const TIEFileFormatInfo* row = IEFileFormatInfoByType(FileType);
    if (!row)
        return RefuseJob(true);
    if (row->Internal) {
        if (IsVectorial(FileType))
            return LoadFromStreamVectorial(Stream, FileType);
        const TIEBuiltinFormat* format = IEBuiltinFormat(FileType);
        if (format && format->Read)
            return LoadBuiltinStream(*format, Stream);
        return RefuseJob(true);
    }
    // Params is reset before the reader and the bitmap are checked, so a refused load does not
    // leave the previous image's details behind.
    fParams->ResetInfo();
    fParams->FileName.clear();
    fParams->FileType = iefUnknown;
    if (!row->ReadProc)
        return RefuseJob(true);
    if (!PrepareBitmap())
        return RefuseJob(true);
    LoadRegisteredStream(*row, Stream, {});
}

void TZazodEdIO::LoadFromBuffer(const void* Buffer, int64_t Size, TIEFileFormat FileType) {
    // Only the pointer and size are captured, not the bytes, so the block must stay valid until a
    // queued job has run.
    if (QueueJob(iojStreamIntProc, iojLoads, [=, this] { LoadFromBuffer(Buffer, Size, FileType); }))
        return;
    TBlockStream stream(Buffer, Size);
    if (FileType == iefUnknown)
        LoadFromStream(stream);
    else
        LoadFromStreamFormat(stream, FileType);
}

void TZazodEdIO::LoadBuiltinStream(const TIEBuiltinFormat& Format, platform::TStream& Stream) {
    // These four formats have stream loaders of their own; the rest share the common job in
    // SyncLoadBuiltinStream.
    switch (Format.FileType) {
    case iefJPEG:
        return LoadFromStreamJPEG(Stream);
    case iefTIFF:
        LoadFromStreamTIFF(Stream);
        return;
    case iefPCX:
        return LoadFromStreamPCX(Stream);
    case iefRAW:
        return LoadFromStreamRAW(Stream);
    default:
        return SyncLoadBuiltinStream(Format, &Stream, nullptr);
    }
}

void TZazodEdIO::LoadFromFileBMP(const std::string& FileName) {
    // The table entry is dereferenced without a test, so the built-in table must always contain
    // BMP. The other BMP methods rely on this too.
    LoadBuiltinFile(*IEBuiltinFormat(iefBMP), FileName);
}

void TZazodEdIO::LoadFromStreamBMP(platform::TStream& Stream) {
    SyncLoadBuiltinStream(*IEBuiltinFormat(iefBMP), &Stream, nullptr);
}

void TZazodEdIO::LoadBuiltinFile(const TIEBuiltinFormat& Format, const std::string& FileName) {
    // Format is captured by reference, so it must outlive the queued job; pass a lasting entry,
    // not a temporary one.
    if (QueueJob(iojFileProc, iojLoads,
                 [this, &Format, FileName] { LoadBuiltinFile(Format, FileName); }))
        return;
    if (Format.BeforeFileLoad)
        Format.BeforeFileLoad(*this);
    // The other load forms pass the name and no stream, so the file is opened inside the job,
    // after Params has been reset.
    if (Format.LoadForm != TIEBuiltinFormat::lfOpenFirst)
        return SyncLoadBuiltinStream(Format, nullptr, &FileName);
    // A missing or locked file raises here, before the image or Params change.
    auto stream = OpenForReading(FileName);
    SyncLoadBuiltinStream(Format, stream.get(), nullptr);
    // Set again because a load from a stream leaves the name empty.
    fParams->FileName = FileName;
}

// Runs the common load for built-in formats. Either Stream or FileName is given: with a stream the
// name in Params ends up empty, without one the job opens the file itself. The steps run in a
// fixed order: bitmap, Params reset, open, read, resolution, then file name and type. DoFinishWork
// follows whether the body succeeds, gives up or raises.
void TZazodEdIO::SyncLoadBuiltinStream(const TIEBuiltinFormat& Format, platform::TStream* Stream,
                                       const std::string* FileName) {
    // A file load got here through LoadBuiltinFile, which has queued it when it had to.
    if (Stream && QueueJob(iojStreamProc, iojLoads, [this, &Format, Stream] {
            SyncLoadBuiltinStream(Format, Stream, nullptr);
        }))
        return;
    // Without a stream the job opens FileName itself, after resetting Params.
    Aborting = Stream == nullptr;
    TIEProgressRecord progress = NewProgress(false);
    WithFinally(
        Aborting,
        [&] {
            if (!PrepareBitmap()) {
                Aborting = true;
                return;
            }
            fParams->ResetInfo();
            // The file is declared before the buffer that reads from it, so the buffer is
            // destroyed first.
            std::unique_ptr<TIEWideFileStream> opened;
            std::unique_ptr<TIEBufferedReadStream> buffered;
            if (!Stream) {
                opened = OpenForReading(*FileName);
                Stream = opened.get();
                if (Format.LoadForm == TIEBuiltinFormat::lfOpenInsideBuffered) {
                    buffered = std::make_unique<TIEBufferedReadStream>(*opened, true, 8192);
                    Stream = buffered.get();
                }
                // Cleared only once the file is open; until then the job counts as failed.
                Aborting = false;
            }
            progress = NewProgress(true);
            // The previous image's alpha channel is dropped before the read, so it cannot be taken
            // for the new image's transparency.
            fIEBitmap->RemoveAlphaChannel(false, kWhite);
            std::unique_ptr<TIEMask> mask;
            Format.Read(*this, *Stream, progress, mask);
            if (Format.FixDPI)
                FixDefaultDPI();
            // A reader may hand its transparency back as a mask, which becomes the alpha channel
            // here. A null mask leaves the channel as the reader left it.
            if (mask)
                fIEBitmap->EnsureAlphaChannel()->CopyFromMask(mask.get());
            // Both the component's switch and the format's flag must allow the adjustment.
            if (AutoAdjustDPI && Format.AdjustDPI)
                AdjustDPI();
            // Follows the resolution fixes above, so the view gets the final values.
            SetViewDPI(fParams->DpiX(), fParams->DpiY());
            fParams->FileName = FileName ? *FileName : std::string();
            fParams->FileType = Format.FileType;
            Update();
        },
        [&] { DoFinishWork(); });
}

void TZazodEdIO::LoadRegisteredFile(const TIEFileFormatInfo& Row, const std::string& FileName) {
    fParams->FileName.clear();
    fParams->FileType = iefUnknown;
    fParams->ResetInfo();
    // A built-in row gets here only when its codec has no reader.
    if (Row.Internal || !Row.ReadProc)
        return RefuseJob(true);
    // Stays true until LoadRegisteredStream clears it, so a file that fails to open leaves the job
    // marked as failed.
    Aborting = true;
    if (!PrepareBitmap())
        return RefuseJob(true);
    auto stream = OpenForReading(FileName);
    LoadRegisteredStream(Row, *stream, FileName);
}

void TZazodEdIO::LoadRegisteredStream(const TIEFileFormatInfo& Row, platform::TStream& Stream,
                                      const std::string& FileName) {
    Aborting = false;
    TIEProgressRecord progress = NewProgress(true);
    fParams->FileName = FileName;
    fParams->FileType = Row.FileType;
    // Exceptions from a registered reader stop here and show only as Aborting, whereas
    // SyncLoadBuiltinStream passes them on to its caller.
    try {
        Row.ReadProc(Stream, fIEBitmap, *fParams, false, progress);
    } catch (...) {
        Aborting = true;
    }
    // The resolution is applied only after a successful read, but the update and the finish
    // notification below run in both cases.
    if (!Aborting) {
        if (AutoAdjustDPI)
            AdjustDPI();
        SetViewDPI(fParams->DpiX(), fParams->DpiY());
    }
    Update();
    DoFinishWork();
}

// ---- saves ----

void TZazodEdIO::SaveToFile(const std::string& FileName) {
    if (QueueJob(iojFileProc, iojReads, [this, FileName] { SaveToFile(FileName); }))
        return;
    if (FileName.empty()) {
        Aborting = true;
        return;
    }
    const std::string ext = LowerExtension(FileName);
    // The table's save extensions come first and the registry is asked only if they do not match.
    // A registry row marked Internal leads back to the table, so its own WriteProc is not used.
    const TIEBuiltinFormat* format = IEBuiltinFormatBySaveExtension(ext);
    const TIEFileFormatInfo* row = format ? nullptr : IEFileFormatInfoByExtension(ext);
    if (row && row->Internal)
        format = IEBuiltinFormat(row->FileType);
    if (format || (row && row->Internal)) {
        if (format && format->Write)
            SaveBuiltinFile(*format, FileName);
        else
            Aborting = true;
        return;
    }
    if (!row || !row->WriteProc) {
        Aborting = true;
        return;
    }
    SaveRegisteredFile(*row, FileName);
}

void TZazodEdIO::SaveToStream(platform::TStream& Stream, TIEFileFormat FileType) {
    if (QueueJob(iojStreamIntProc, iojReads,
                 [this, &Stream, FileType] { SaveToStream(Stream, FileType); }))
        return;
    // A format in the built-in table but without a writer is refused here; the registry is not
    // tried for it.
    if (const TIEBuiltinFormat* format = IEBuiltinFormat(FileType)) {
        if (format->Write)
            SaveBuiltinStream(*format, Stream);
        else
            Aborting = true;
        return;
    }
    const TIEFileFormatInfo* row = IEFileFormatInfoByType(FileType);
    if (!row || !row->WriteProc) {
        Aborting = true;
        return;
    }
    WithFinally(
        Aborting,
        [&] {
            // Assumes failure until SaveRegistered clears the flag, so a bitmap that cannot be
            // prepared counts as a failed save.
            Aborting = true;
            if (PrepareBitmap())
                SaveRegistered(*row, Stream);
        },
        [&] { DoFinishWork(); });
}

void TZazodEdIO::SaveBuiltinStream(const TIEBuiltinFormat& Format, platform::TStream& Stream) {
    // These formats have their own stream savers, as in LoadBuiltinStream; the others share
    // SyncSaveBuiltinStream.
    switch (Format.FileType) {
    case iefJPEG:
        return SaveToStreamJPEG(Stream);
    case iefTIFF:
        return SaveToStreamTIFF(Stream);
    case iefPCX:
        return SaveToStreamPCX(Stream);
    default:
        return SyncSaveBuiltinStream(Format, Stream);
    }
}

void TZazodEdIO::SaveToFileBMP(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefBMP), FileName);
}

void TZazodEdIO::SaveToStreamBMP(platform::TStream& Stream) {
    SyncSaveBuiltinStream(*IEBuiltinFormat(iefBMP), Stream);
}

std::unique_ptr<TIEBitmap> TZazodEdIO::SaveCopy(bool To24) {
    const TIEPixelFormat format = fIEBitmap->PixelFormat();
    // Null tells the caller to write the component's own bitmap. Formats other than ie24RGB and
    // ie1g are converted in a copy, so saving does not change the image being edited.
    if (!To24 || format == ie24RGB || format == ie1g)
        return nullptr;
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(fIEBitmap);
    copy->ChangePixelFormat(ie24RGB);
    return copy;
}

void TZazodEdIO::WriteBuiltin(const TIEBuiltinFormat& Format, platform::TStream& Stream) {
    TIEProgressRecord progress = NewProgress(true);
    // The copy is held in a local so that it lives until Write has returned.
    const auto copy = SaveCopy(Format.SaveAs24);
    Format.Write(*this, Stream, copy ? *copy : *fIEBitmap, progress);
}

void TZazodEdIO::SaveBuiltinFile(const TIEBuiltinFormat& Format, const std::string& FileName) {
    if (QueueJob(iojFileProc, iojReads,
                 [this, &Format, FileName] { SaveBuiltinFile(Format, FileName); }))
        return;
    TIESaveTarget target(FileName, Aborting);
    WithFinally(
        Aborting,
        [&] {
            if (!PrepareBitmap()) {
                Aborting = true;
                return;
            }
            // For formats that write into a file already there, the old contents are copied to the
            // target and the position goes back to 0, so the writer finds them from the first
            // byte.
            if (Format.SaveIntoExisting && platform::FileExists(FileName)) {
                auto existing = OpenForReading(FileName);
                target.Stream().CopyFrom(*existing, 0);
                target.Stream().SetPosition(0);
            }
            WriteBuiltin(Format, target.Stream());
            fParams->FileName = FileName;
            fParams->FileType = Format.FileType;
            // Commit comes after the write and receives Aborting, so it can tell whether the
            // writer gave up.
            target.Commit(Aborting);
        },
        [&] { DoFinishWork(); });
}

void TZazodEdIO::SyncSaveBuiltinStream(const TIEBuiltinFormat& Format, platform::TStream& Stream) {
    if (QueueJob(iojStreamProc, iojReads,
                 [this, &Format, &Stream] { SyncSaveBuiltinStream(Format, Stream); }))
        return;
    // Clears an earlier job's outcome, which would otherwise make this save look failed.
    Aborting = false;
    WithFinally(
        Aborting,
        [&] {
            if (!PrepareBitmap()) {
                Aborting = true;
                return;
            }
            WriteBuiltin(Format, Stream);
        },
        [&] { DoFinishWork(); });
}

void TZazodEdIO::SaveBuiltinStreamWithHeader(const TIEBuiltinFormat& Format,
                                             platform::TStream& Stream, const char (&Magic)[5],
                                             bool LengthWhenAborted) {
    // Magic is captured by reference, so for a queued job it must be a lasting array such as a
    // string literal. Its fifth character is the terminator and is not written.
    if (QueueJob(iojStreamProc, iojReads, [=, this, &Format, &Stream, &Magic] {
            SaveBuiltinStreamWithHeader(Format, Stream, Magic, LengthWhenAborted);
        }))
        return;
    // The header is written twice: first with length 0 to reserve its place, then again once the
    // length is known. The stream must therefore be able to seek back to this position.
    const int64_t start = Stream.Position();
    uint8_t header[kIEStreamHeaderSize] = {uint8_t(Magic[0]), uint8_t(Magic[1]), uint8_t(Magic[2]),
                                           uint8_t(Magic[3])};
    // A header that cannot be written fails the save before it starts: Aborting and the finish
    // notification; one whose length cannot be written after it fails it as well.
    try {
        Stream.WriteBuffer(header, kIEStreamHeaderSize);
    } catch (...) {
        RefuseJob(true);
        throw;
    }
    // Must run to its end in place, because the position right after it gives the length.
    SyncSaveBuiltinStream(Format, Stream);
    // An aborted save keeps the length 0 in its header unless the caller asked for the length all
    // the same.
    if (Aborting && !LengthWhenAborted)
        return;
    const int64_t end = Stream.Position();
    // The length excludes the header: for 5000 bytes of data, end - start is 5000 plus the header
    // size, and 5000 is stored at offset 8, low byte first.
    platform::PutLE<int32_t>(header + 8, int32_t(end - start - kIEStreamHeaderSize));
    try {
        Stream.SetPosition(start);
        Stream.WriteBuffer(header, kIEStreamHeaderSize);
        // Goes back behind the data, so that whatever the caller writes next does not overwrite
        // it.
        Stream.SetPosition(end);
    } catch (...) {
        Aborting = true;
        throw;
    }
}

void TZazodEdIO::SaveRegistered(const TIEFileFormatInfo& Row, platform::TStream& Stream) {
    // Registered writers are given only ie24RGB or ie1g images; any other format is converted in a
    // copy first.
    const auto copy = SaveCopy(true);
    // Cleared only after the copy has been made, so an exception during the conversion still
    // leaves the save marked as failed.
    Aborting = false;
    TIEProgressRecord progress = NewProgress(true);
    Row.WriteProc(Stream, copy ? copy.get() : fIEBitmap, *fParams, progress);
}

void TZazodEdIO::SaveRegisteredFile(const TIEFileFormatInfo& Row, const std::string& FileName) {
    WithFinally(
        Aborting,
        [&] {
            Aborting = true;
            if (!PrepareBitmap())
                return;
            // Created inside the body, so the target is destroyed before DoFinishWork reports the
            // result.
            TIESaveTarget target(FileName, Aborting);
            fParams->FileName = FileName;
            fParams->FileType = Row.FileType;
            SaveRegistered(Row, target.Stream());
            target.Commit(Aborting);
            // The writer receives Params and may change it, so the name and type are set once more
            // after the save.
            fParams->FileName = FileName;
            fParams->FileType = Row.FileType;
        },
        [&] { DoFinishWork(); });
}

// ---- header-only reads ----

void TZazodEdIO::ReadParams(TIEFileFormat FileType, platform::TStream& Stream) {
    // Shared by the two format-coded header reads. It does not call DoFinishWork itself; its
    // callers do so once, after it returns. Exceptions are turned into Aborting and do not reach
    // them.
    fParams->FileType = FileType;
    try {
        fParams->ResetInfo();
        Aborting = false;
        TIEProgressRecord progress = NewProgress(false);
        const TIEBuiltinFormat* format = IEBuiltinFormat(FileType);
        const TIEFileFormatInfo* row = IEFileFormatInfoByType(FileType);
        // The readers take an image to leave alone: one of their own, as the component's may be
        // nil.
        TIEBitmap untouched;
        // A built-in format uses only its own header reader. A registered one gets its ordinary
        // ReadProc with the fourth argument true, where a full load passes false.
        if (format && format->ReadParams)
            format->ReadParams(*this, untouched, Stream, progress);
        else if (!format && row && row->ReadProc)
            row->ReadProc(Stream, fIEBitmap, *fParams, true, progress);
        else
            Aborting = true; // nothing reads this format's header
    } catch (...) {
        Aborting = true;
    }
    // After a failed read the type is iefUnknown, so callers can tell the outcome from Params as
    // well as from Aborting.
    if (Aborting)
        fParams->FileType = iefUnknown;
}

void TZazodEdIO::ParamsFromStreamFormat(platform::TStream& Stream, TIEFileFormat FileType) {
    if (QueueJob(iojStreamIntProc, iojReads,
                 [this, &Stream, FileType] { ParamsFromStreamFormat(Stream, FileType); }))
        return;
    ReadParams(FileType, Stream);
    DoFinishWork();
}

void TZazodEdIO::ParamsFromFileFormat(const std::string& FileName, TIEFileFormat FileType) {
    if (QueueJob(iojFileIntProc, iojReads,
                 [this, FileName, FileType] { ParamsFromFileFormat(FileName, FileType); }))
        return;
    // Declared outside the try block because ReadParams needs the stream afterwards. Only stream
    // errors on opening are handled here; other exceptions pass on to the caller.
    std::unique_ptr<TIEWideFileStream> stream;
    try {
        stream = OpenForReading(FileName);
    } catch (const platform::EStreamError&) {
        Aborting = true;
        fParams->FileType = iefUnknown;
        DoFinishWork();
        return;
    }
    ReadParams(FileType, *stream);
    // Set after ReadParams, which resets the information in Params first.
    fParams->FileName = FileName;
    DoFinishWork();
}

void TZazodEdIO::ParamsFromFile(const std::string& FileName) {
    if (QueueJob(iojFileProc, iojReads, [this, FileName] { ParamsFromFile(FileName); }))
        return;
    // The result is passed on unchecked, even iefUnknown; ReadParams sets Aborting when it finds
    // no reader for the code.
    ParamsFromFileFormat(FileName, IEFindFileFormat(FileName, true));
}

void TZazodEdIO::ParamsFromStream(platform::TStream& Stream) {
    if (QueueJob(iojStreamProc, iojReads, [this, &Stream] { ParamsFromStream(Stream); }))
        return;
    ParamsFromStreamFormat(Stream, IEDetectFileFormat(Stream));
}

} // namespace imaging
