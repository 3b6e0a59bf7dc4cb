// Opening an output with the note of whether this task created its file, and the release of
// everything a task opened.
#include "engine/FFmpeg.h"

#include <sys/stat.h>
#include <unistd.h>

namespace engine {

int TCustomFFmpeg::OpenOutput(TOptionsContext& context, const std::string& options, bool join,
                              const std::string& fileName, const std::string& presets) {
    struct stat info {};
    const bool existed = ::lstat(fileName.c_str(), &info) == 0;
    const int index = OpenOutputFile(context, options, join, fileName, presets);
    if (index < 0)
        return index;
    fCreatedFiles.resize(OutputFiles.size());
    // Only a regular file that the open itself brought into being is ever deleted: never a
    // device such as /dev/null, a FIFO, a link or a file that was there before.
    if (!existed && ::lstat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        fCreatedFiles[index] = {fileName, info.st_dev, info.st_ino};
    return index;
}

void TCustomFFmpeg::DeleteIfCreatedAndHoldsNoMedia(size_t outputIndex) {
    if (outputIndex >= fCreatedFiles.size() || fCreatedFiles[outputIndex].Name.empty())
        return;
    const TCreatedFile& created = fCreatedFiles[outputIndex];
    // A file whose header was never written (the muxer refused the streams, or the job was
    // stopped before) holds at most the start of a header, which no reader takes: a refused
    // Matroska header leaves 293 bytes.
    const bool headerWritten = OutputFiles[outputIndex]->HeaderWritten;
    struct stat info {};
    if (::lstat(created.Name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_dev == created.Device && info.st_ino == created.Inode &&
        (info.st_size == 0 || !headerWritten))
        ::unlink(created.Name.c_str());
}

void TCustomFFmpeg::ReleaseOutputFiles() {
    for (size_t i = 0; i < OutputFiles.size(); ++i) {
        AVFormatContext* context = OutputFiles[i]->Ctx.get();
        if (context && !(context->oformat->flags & AVFMT_NOFILE)) {
            FFAVFormat.avio_closep(&context->pb);
            DeleteIfCreatedAndHoldsNoMedia(i);
        }
    }
    OutputFiles.clear();
    fCreatedFiles.clear();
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
