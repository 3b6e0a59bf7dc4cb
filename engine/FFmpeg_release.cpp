// The release of everything a task opened.
#include "engine/FFmpeg.h"

#include <sys/stat.h>
#include <unistd.h>

namespace engine {

void TCustomFFmpeg::DeleteIfCreatedAndHoldsNoMedia(const TOutputFile& file) {
    // A file whose header was never written (the muxer refused the streams, or the job was
    // stopped before) holds at most the start of a header, which no reader takes: a refused
    // Matroska header leaves 293 bytes.
    struct stat info {};
    if (file.Created.Stands(info) && (info.st_size == 0 || !file.HeaderWritten))
        ::unlink(file.Created.Name.c_str());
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
