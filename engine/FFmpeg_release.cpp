// Opening an output with the note of whether this task created its file, and the release of
// everything a task opened.
#include "engine/FFmpeg.h"

#include "engine/UnicodeProtocol.h"

#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

// Stands for the output opening of the option side until it is in place: parses the options,
// creates the output context and opens its file for writing.
int OpenOutputStandIn(TCustomFFmpeg& task, TOptionsContext& context, const std::string& options,
                      const std::string& fileName, const std::string& presets) {
    const int parsed = task.ParseOptions(context, options, "output file", presets);
    if (parsed < 0)
        return parsed;
    const std::string url = FileNameToURL(fileName);
    AVFormatContext* raw = nullptr;
    const int code = FFAVFormat.avformat_alloc_output_context2(
        &raw, nullptr, context.Format.empty() ? nullptr : context.Format.c_str(), url.c_str());
    if (!raw) {
        task.LastErrMsg = FFErrorText(fileName, code);
        return -1;
    }
    auto file = std::make_unique<TOutputFile>();
    file->Ctx.reset(raw);
    if (!(raw->oformat->flags & AVFMT_NOFILE)) {
        const int opened = FFAVFormat.avio_open2(&raw->pb, url.c_str(), AVIO_FLAG_WRITE,
                                                 &task.OutputInterruptCallback, nullptr);
        if (opened < 0) {
            task.LastErrMsg = FFErrorText(fileName, opened);
            return -1;
        }
    }
    task.OutputFiles.push_back(std::move(file));
    return static_cast<int>(task.OutputFiles.size()) - 1;
}

} // namespace

int TCustomFFmpeg::OpenOutput(TOptionsContext& context, const std::string& options, bool /*join*/,
                              const std::string& fileName, const std::string& presets) {
    struct stat info {};
    const bool existed = ::lstat(fileName.c_str(), &info) == 0;
    const int index = OpenOutputStandIn(*this, context, options, fileName, presets);
    if (index < 0)
        return index;
    fCreatedFiles.resize(OutputFiles.size());
    // Only a regular file that the open itself brought into being is ever deleted: never a
    // device such as /dev/null, a FIFO, a link or a file that was there before.
    if (!existed && ::lstat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        fCreatedFiles[index] = {fileName, info.st_dev, info.st_ino};
    return index;
}

void TCustomFFmpeg::DeleteIfCreatedAndEmpty(size_t outputIndex) {
    if (outputIndex >= fCreatedFiles.size() || fCreatedFiles[outputIndex].Name.empty())
        return;
    const TCreatedFile& created = fCreatedFiles[outputIndex];
    struct stat info {};
    if (::lstat(created.Name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_dev == created.Device && info.st_ino == created.Inode && info.st_size == 0)
        ::unlink(created.Name.c_str());
}

void TCustomFFmpeg::ReleaseOutputFiles() {
    for (size_t i = 0; i < OutputFiles.size(); ++i) {
        AVFormatContext* context = OutputFiles[i]->Ctx.get();
        if (context && !(context->oformat->flags & AVFMT_NOFILE)) {
            FFAVFormat.avio_closep(&context->pb);
            DeleteIfCreatedAndEmpty(i);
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
    OutputStreams.clear();
    InputFiles.clear();
    InputStreams.clear();
}

} // namespace engine
