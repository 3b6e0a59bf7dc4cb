// The release of everything a task opened.
#include "engine/FFmpeg.h"

#include <sys/stat.h>
#include <unistd.h>

namespace engine {

void TCustomFFmpeg::DeleteIfCreatedAndHoldsNoMedia(const TOutputFile& file) {
    const TOutputFile::TCreatedFile& created = file.Created;
    if (created.Name.empty())
        return;
    // A file whose header was never written (the muxer refused the streams, or the job was
    // stopped before) holds at most the start of a header, which no reader takes: a refused
    // Matroska header leaves 293 bytes.
    const bool headerWritten = file.HeaderWritten;
    struct stat info {};
    if (::lstat(created.Name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_dev == created.Device && info.st_ino == created.Inode &&
        (info.st_size == 0 || !headerWritten))
        ::unlink(created.Name.c_str());
}

void TCustomFFmpeg::ReleaseOutputFiles() {
    for (const std::unique_ptr<TOutputFile>& file : OutputFiles) {
        AVFormatContext* context = file->Ctx.get();
        if (context && !(context->oformat->flags & AVFMT_NOFILE)) {
            FFAVFormat.avio_closep(&context->pb);
            DeleteIfCreatedAndHoldsNoMedia(*file);
        }
    }
    OutputFiles.clear();
}

void TCustomFFmpeg::ReleaseAll() {
    // Graphs first: their sources and sinks belong to the streams' pipelines.
    FilterGraphs.clear();
    for (const std::unique_ptr<TOutputStream>& stream : OutputStreams) {
        stream->EncCtx.reset();
        stream->Opts.Reset();
    }
    ReleaseOutputFiles();
    FreeOutputStreams();
    InputFiles.clear();
    InputStreams.clear();
    fHooks.Release();
}

} // namespace engine
