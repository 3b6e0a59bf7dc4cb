// Joining a task's inputs one after another into its one output file: every input after the
// first gets a virtual output file that shares output file 0's context, with copies of output
// file 0's streams fed by that input's streams.
#include "engine/FFmpegOpt.h"

#include "platform/rtl/Format.h"

#include <utility>

namespace engine {

using platform::Format;

namespace {

// The first stream of that type in the input file that the automatic choice passes over for
// want of parameters (a sound without channels, a picture without a size), or none.
const TInputStream* StreamWithoutParameters(const TCustomFFmpegOpt& task, int fileIndex,
                                            AVMediaType type) {
    const TInputFile& file = *task.InputFiles[static_cast<size_t>(fileIndex)];
    for (int i = 0; i < file.NbStreams; ++i) {
        const TInputStream& ist = *task.InputStreams[static_cast<size_t>(file.IstIndex + i)];
        const AVCodecParameters* par = ist.St->codecpar;
        if (par->codec_type != type)
            continue;
        if ((type == AVMEDIA_TYPE_AUDIO && par->ch_layout.nb_channels <= 0) ||
            (type == AVMEDIA_TYPE_VIDEO && (par->width <= 0 || par->height <= 0)))
            return &ist;
    }
    return nullptr;
}

} // namespace

int TCustomFFmpegOpt::PrepareJoin(TOptionsContext& context, int outputFileIndex) {
    JoinStreamCount =
        static_cast<int32_t>(OutputFiles[static_cast<size_t>(outputFileIndex)]->Ctx->nb_streams);
    for (size_t input = 1; input < InputFiles.size(); ++input) {
        if (AddJoinedInput(context, static_cast<int>(input)) < 0) {
            // The output open's roll-back removes the output, its streams and the virtual ones.
            Joined = false;
            JoinStreamCount = 0;
            return -1;
        }
    }
    int64_t total = 0;
    for (const auto& file : InputFiles) {
        if (file->Ctx->duration != AV_NOPTS_VALUE && file->Ctx->duration > 0)
            total += file->Ctx->duration;
    }
    TotalDuration = total ? total : -1;
    return 0;
}

TOutputStream* TCustomFFmpegOpt::FindUnfedOutputStream(size_t first, AVMediaType type) {
    for (size_t i = first; i < OutputStreams.size(); ++i) {
        TOutputStream& ost = *OutputStreams[i];
        if (ost.SourceIndex < 0 && ost.St->codecpar->codec_type == type)
            return &ost;
    }
    return nullptr;
}

void TCustomFFmpegOpt::FeedJoinedStream(TOutputStream& ost, int source, TInputStream* sync) {
    TInputStream& ist = *InputStreams[static_cast<size_t>(source)];
    ost.SourceIndex = source;
    ost.SyncIst = sync ? sync : &ist;
    ist.Discard = 0;
    ist.St->discard = AVDISCARD_DEFAULT;
}

int TCustomFFmpegOpt::AddJoinedInput(TOptionsContext& context, int inputIndex) {
    const TOutputFile& real = *OutputFiles[0];
    const size_t first = OutputStreams.size();
    const int32_t virtualIndex = static_cast<int32_t>(OutputFiles.size());

    // Copies of output file 0's streams: the same library stream, encoder choice and options;
    // an own filter description, and a source still to find. The encoder context stays with
    // the stream that is being written (the transcode hands it on at each switch).
    for (int32_t i = 0; i < JoinStreamCount; ++i) {
        const TOutputStream& from = *OutputStreams[static_cast<size_t>(real.OstIndex + i)];
        auto ost = std::make_unique<TOutputStream>();
        ost->FileIndex = virtualIndex;
        ost->Index = from.Index;
        ost->St = from.St;
        ost->FrameNumber = from.FrameNumber;
        ost->SyncOpts = from.SyncOpts;
        ost->FirstPts = from.FirstPts;
        ost->BitstreamFilters = from.BitstreamFilters;
        ost->Enc = from.Enc;
        ost->MaxFrames = from.MaxFrames;
        ost->FrameRate = from.FrameRate;
        ost->ForceFps = from.ForceFps;
        ost->TopFieldFirst = from.TopFieldFirst;
        ost->FrameAspectRatio = from.FrameAspectRatio;
        ost->ForcedKeyFrames = from.ForcedKeyFrames;
        std::copy(std::begin(from.AudioChannelsMap), std::end(from.AudioChannelsMap),
                  std::begin(ost->AudioChannelsMap));
        ost->AudioChannelsMapped = from.AudioChannelsMapped;
        ost->LogFilePrefix = from.LogFilePrefix;
        ost->AvFilter = from.AvFilter;
        ost->SwsFlags = from.SwsFlags;
        ost->Opts = from.Opts.Copy();
        ost->SwrOpts = from.SwrOpts.Copy();
        ost->StreamCopy = from.StreamCopy;
        ost->AttachmentFilename = from.AttachmentFilename;
        ost->CopyInitialNonKeyframes = from.CopyInitialNonKeyframes;
        ost->CopyPriorStart = from.CopyPriorStart;
        ost->KeepPixFmt = from.KeepPixFmt;
        OutputStreams.push_back(std::move(ost));
    }

    const TInputFile& input = *InputFiles[static_cast<size_t>(inputIndex)];
    const auto feed = [&](AVMediaType type, int source, TInputStream* sync) {
        if (TOutputStream* ost = FindUnfedOutputStream(first, type))
            FeedJoinedStream(*ost, source, sync);
    };
    if (context.StreamMaps.empty()) {
        const TAutomaticSources sources =
            ChooseAutomaticSources(context, real.Ctx->oformat, inputIndex);
        // A stream this input has, of a type the output lacks because the first input's stream
        // of that type had no parameters to choose it by, would be missing from the whole
        // output: the join fails, naming that stream.
        for (const auto& [type, source] : {std::pair{AVMEDIA_TYPE_VIDEO, sources.Video},
                                           std::pair{AVMEDIA_TYPE_AUDIO, sources.Audio}}) {
            if (source < 0 || FindUnfedOutputStream(first, type))
                continue;
            if (const TInputStream* unset = StreamWithoutParameters(*this, 0, type))
                return FailOutput(Format("Cannot join files: stream #%d:%d (%s) of input #%d has "
                                         "no codec parameters",
                                         unset->FileIndex, unset->St->index, MediaTypeName(type),
                                         unset->FileIndex));
        }
        if (sources.Video >= 0)
            feed(AVMEDIA_TYPE_VIDEO, sources.Video, nullptr);
        if (sources.Audio >= 0)
            feed(AVMEDIA_TYPE_AUDIO, sources.Audio, nullptr);
        if (sources.Subtitle >= 0)
            feed(AVMEDIA_TYPE_SUBTITLE, sources.Subtitle, nullptr);
    } else {
        for (const TStreamMap& map : context.StreamMaps) {
            if (map.Disabled || !map.LinkLabel.empty() || map.FileIndex != inputIndex)
                continue;
            const int source = input.IstIndex + map.StreamIndex;
            const AVMediaType type =
                InputStreams[static_cast<size_t>(source)]->St->codecpar->codec_type;
            if ((type == AVMEDIA_TYPE_SUBTITLE && context.SubtitleDisable) ||
                (type == AVMEDIA_TYPE_AUDIO && context.AudioDisable) ||
                (type == AVMEDIA_TYPE_VIDEO && context.VideoDisable) ||
                (type == AVMEDIA_TYPE_DATA && context.DataDisable))
                continue;
            if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO &&
                type != AVMEDIA_TYPE_DATA && type != AVMEDIA_TYPE_SUBTITLE &&
                type != AVMEDIA_TYPE_ATTACHMENT)
                return FailOutput(Format("Cannot map stream #%d:%d - unsupported type.",
                                         map.FileIndex, map.StreamIndex));
            const TInputFile& sync = *InputFiles[static_cast<size_t>(map.SyncFileIndex)];
            feed(type, source,
                 InputStreams[static_cast<size_t>(sync.IstIndex + map.SyncStreamIndex)].get());
        }
    }
    for (size_t i = OutputStreams.size(); i > first; --i) {
        if (OutputStreams[i - 1]->SourceIndex < 0)
            return FailOutput("Cannot join files with diffrent steams state");
    }

    auto file = std::make_unique<TOutputFile>();
    file->Ctx = TOutputFormatPtr(real.Ctx.get(), TOutputFormatFree{true});
    file->Opts = real.Opts.Copy();
    file->OstIndex = static_cast<int32_t>(first);
    file->RecordingTime = real.RecordingTime;
    file->StartTime = real.StartTime;
    file->LimitFileSize = real.LimitFileSize;
    file->Shortest = real.Shortest;
    OutputFiles.push_back(std::move(file));
    return virtualIndex;
}

} // namespace engine
