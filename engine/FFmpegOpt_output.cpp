// Opening an output file: its options, the output context, the choice of its streams, the
// attachments, time limits, the file itself and its metadata.
#include "engine/FFmpegOpt.h"

#include "engine/UnicodeProtocol.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

using platform::Format;

namespace {

// True when url names a file of the local file system.
bool IsLocalFile(const std::string& url) {
    const char* protocol = FFAVFormat.avio_find_protocol_name(url.c_str());
    return protocol && std::strcmp(protocol, "file") == 0;
}

bool LocalFileExists(const std::string& url) {
    return IsLocalFile(url) && FFAVFormat.avio_check(url.c_str(), 0) >= 0;
}

// The file that writing to a local file name reaches: the name itself, or the end of the chain
// of links it starts, which need not exist yet. A chain longer than the system follows ends at
// a link, which no open passes.
std::string FileBehindLinks(const std::string& fileName) {
    std::filesystem::path path = fileName;
    std::error_code error;
    for (int links = 0; links < 40 && std::filesystem::is_symlink(path, error); ++links) {
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error)
            break;
        path = path.parent_path() / target; // an absolute target replaces the whole path
    }
    return path.string();
}

// The local file url writes, as an absolute path through links and without "." and ".."
// parts (it need not exist yet); empty for another protocol.
std::filesystem::path LocalFilePath(const std::string& url) {
    std::error_code error;
    return IsLocalFile(url)
               ? std::filesystem::weakly_canonical(
                     std::filesystem::absolute(FileBehindLinks(URLToFileName(url)), error), error)
               : std::filesystem::path();
}

// Whether one of files writes the local file that url names: such a file, opened only when the
// run starts writing, may not be on disk yet.
bool NamedByAnOutput(const std::vector<std::unique_ptr<TOutputFile>>& files,
                     const std::string& url) {
    const std::filesystem::path path = LocalFilePath(url);
    return !path.empty() && std::any_of(files.begin(), files.end(), [&](const auto& file) {
        const AVFormatContext* oc = file->Ctx.get();
        return !(oc->oformat->flags & AVFMT_NOFILE) && LocalFilePath(oc->url) == path;
    });
}

// Why "-n" refuses an output file.
std::string AlreadyExists(const std::string& fileName) {
    return Format("File \"%s\" already exists.", fileName);
}

// The refusal of an output whose local file (through links and relative paths) is the file of
// one of inputs, which the run would empty before it reads it; empty for none. Devices are
// passed over: two names of one terminal are one file, yet writing to it takes nothing away
// from what it gives.
std::string SameAsAnInput(const std::vector<std::unique_ptr<TInputFile>>& inputs,
                          const std::string& url, const std::string& fileName) {
    struct stat output {};
    if (!IsLocalFile(url) || ::stat(URLToFileName(url).c_str(), &output) != 0 ||
        S_ISCHR(output.st_mode) || S_ISBLK(output.st_mode))
        return {};
    for (size_t i = 0; i < inputs.size(); ++i) {
        const AVFormatContext* ic = inputs[i]->Ctx.get();
        struct stat input {};
        if (!(ic->iformat->flags & AVFMT_NOFILE) && IsLocalFile(ic->url) &&
            ::stat(URLToFileName(ic->url).c_str(), &input) == 0 && input.st_dev == output.st_dev &&
            input.st_ino == output.st_ino)
            return Format("Output %s same as Input #%d.", fileName, int(i));
    }
    return {};
}

// Whether url names a regular file or one not there yet: such a file is opened only when the run
// starts writing. A device or a pipe, which a second open would not give the same, and other
// protocols are opened at once.
bool OpenedWhenWritingStarts(const std::string& url) {
    struct stat info {};
    return IsLocalFile(url) &&
           (::stat(URLToFileName(url).c_str(), &info) != 0 || S_ISREG(info.st_mode));
}

// Creates the file that writing to fileName reaches, unless anything is there: the one way to
// know that a file is this task's own, whatever other processes do meanwhile. Answers 0 with
// made naming it, AVERROR(EEXIST) when a file was there, or another error code.
int CreateNewFile(const std::string& fileName, TOutputFile::TFileOnDisk& made) {
    const std::string path = FileBehindLinks(fileName);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return AVERROR(errno);
    struct stat info {};
    const int result = ::fstat(fd, &info) == 0 ? 0 : AVERROR(errno);
    ::close(fd);
    if (result == 0)
        made = {path, info.st_dev, info.st_ino};
    else
        ::unlink(path.c_str());
    return result;
}

// Opens a local file for writing and closes it again without changing it: an existing file
// keeps its bytes, and a file the try created is removed (where the name is a link, the file
// behind it, keeping the link). Answers 0 or the open's error code.
int TryWriting(const std::string& url, const TAVDict& options, const AVIOInterruptCB& callback) {
    TOutputFile::TFileOnDisk created;
    const int made = CreateNewFile(URLToFileName(url), created);
    if (made < 0 && made != AVERROR(EEXIST))
        return made;
    TAVDict tried = options.Copy();
    FFAVUtil.av_dict_set(tried.Addr(), "truncate", "0", 0);
    AVIOContext* io = nullptr;
    const int result =
        FFAVFormat.avio_open2(&io, url.c_str(), AVIO_FLAG_WRITE, &callback, tried.Addr());
    FFAVFormat.avio_closep(&io);
    struct stat info {};
    if (created.Stands(info))
        ::unlink(created.Name.c_str());
    return std::min(result, 0);
}

// The part of an attachment's name after its last "/", else after its last backslash.
std::string AttachmentBaseName(const std::string& name) {
    size_t separator = name.rfind('/');
    if (separator == std::string::npos)
        separator = name.rfind('\\');
    return separator == std::string::npos ? name : name.substr(separator + 1);
}

// Whether a subtitle of codec input can be encoded as output: both text, both bitmaps, or
// one of them of neither kind (teletext), with both codecs known.
bool SubtitleKindsMatch(AVCodecID input, AVCodecID output) {
    const AVCodecDescriptor* in = FFAVCodec.avcodec_descriptor_get(input);
    const AVCodecDescriptor* out = FFAVCodec.avcodec_descriptor_get(output);
    if (!in || !out)
        return false;
    constexpr int kKinds = AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB;
    const int inKind = in->props & kKinds;
    const int outKind = out->props & kKinds;
    return (inKind & outKind) || !inKind || !outKind;
}

// Undoes what a failed output open added, whatever way it fails: graph outputs bound to its
// streams are unbound (their sink chains taken out of the graph), its streams and file record
// removed, the input streams it took given back, its I/O closed and its context freed.
class TOutputOpenRollback {
public:
    explicit TOutputOpenRollback(TCustomFFmpegOpt& task)
        : fTask(task), fStreams(task.OutputStreams.size()), fFiles(task.OutputFiles.size()) {
        for (const auto& ist : task.InputStreams)
            fDiscards.push_back(ist->Discard);
    }
    ~TOutputOpenRollback() {
        if (!fCommitted)
            Undo();
    }
    TOutputOpenRollback(const TOutputOpenRollback&) = delete;
    TOutputOpenRollback& operator=(const TOutputOpenRollback&) = delete;

    // The output context, owned here until the file record takes it.
    TOutputFormatPtr Context;

    void Commit() {
        fCommitted = true;
        for (const auto& graph : fTask.FilterGraphs) {
            for (const auto& output : graph->Outputs) {
                if (output->Ost && IsNewStream(output->Ost))
                    output->OutTmp.reset();
            }
        }
    }

private:
    bool IsNewStream(const TOutputStream* ost) const {
        for (size_t i = fStreams; i < fTask.OutputStreams.size(); ++i) {
            if (fTask.OutputStreams[i].get() == ost)
                return true;
        }
        return false;
    }

    void Undo() {
        for (const auto& graph : fTask.FilterGraphs) {
            for (const auto& output : graph->Outputs) {
                if (!output->Ost || !IsNewStream(output->Ost))
                    continue;
                for (auto filter = output->Chain.rbegin(); filter != output->Chain.rend(); ++filter)
                    FFAVFilter.avfilter_free(*filter);
                output->Chain.clear();
                output->Filter = nullptr;
                output->Ost = nullptr;
            }
        }
        fTask.OutputStreams.resize(fStreams);
        for (size_t i = 0; i < fDiscards.size() && i < fTask.InputStreams.size(); ++i) {
            TInputStream& ist = *fTask.InputStreams[i];
            if (ist.Discard != fDiscards[i]) {
                ist.Discard = fDiscards[i];
                ist.St->discard = AVDISCARD_ALL;
            }
        }
        fTask.OutputFiles.resize(fFiles);
        Context.reset();
    }

    TCustomFFmpegOpt& fTask;
    size_t fStreams;
    size_t fFiles;
    std::vector<int32_t> fDiscards;
    bool fCommitted = false;
};

} // namespace

bool TOutputFile::TFileOnDisk::Stands(struct stat& info) const {
    return !Name.empty() && ::lstat(Name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_dev == Device && info.st_ino == Inode;
}

int TCustomFFmpegOpt::FailOutput(const std::string& text) {
    LastErrMsg = text;
    Log(llError, text);
    return -1;
}

int TCustomFFmpegOpt::OpenOutputFile(TOptionsContext& context, const std::string& options,
                                     bool join, const std::string& fileName,
                                     const std::string& presets) {
    int result = ParseOptions(context, options, "output file", presets);
    if (result < 0)
        return result;
    const bool joinMode = join && InputFiles.size() > 1;
    if (Joined || (joinMode && !OutputFiles.empty()))
        return FailOutput("Cannot join more than one output file.");
    if (ConfigureComplexFilterGraphs() < 0)
        return FailOutput("Error configuring filters.");

    const std::string url = FileNameToURL(fileName);
    AVFormatContext* raw = nullptr;
    result = FFAVFormat.avformat_alloc_output_context2(
        &raw, nullptr, context.Format.empty() ? nullptr : context.Format.c_str(), url.c_str());
    if (!raw)
        return FailOutput(fileName + ": " + FFErrorText("", result < 0 ? result : AVERROR(ENOMEM)));
    TOutputOpenRollback rollback(*this);
    rollback.Context.reset(raw);
    AVFormatContext* oc = raw;
    const bool writesFile = !(oc->oformat->flags & AVFMT_NOFILE);
    // "-n" keeps an existing file and one that an earlier output writes; overwriting is the
    // default.
    if (NoFileOverwrite && writesFile &&
        (LocalFileExists(url) || NamedByAnOutput(OutputFiles, url)))
        return FailOutput(AlreadyExists(fileName));
    if (const std::string same = SameAsAnInput(InputFiles, url, fileName); !same.empty())
        return FailOutput(same);
    oc->interrupt_callback = OutputInterruptCallback;

    // Unlabelled outputs of complex graphs take the place of automatic selection of their type.
    for (const auto& graph : FilterGraphs) {
        for (const auto& output : graph->Outputs) {
            if (!output->OutTmp || output->Ost || output->OutTmp->name)
                continue;
            const AVFilterInOut* out = output->OutTmp.get();
            switch (FFAVFilter.avfilter_pad_get_type(out->filter_ctx->output_pads, out->pad_idx)) {
            case AVMEDIA_TYPE_VIDEO:
                context.VideoDisable = 1;
                break;
            case AVMEDIA_TYPE_AUDIO:
                context.AudioDisable = 1;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                context.SubtitleDisable = 1;
                break;
            default:
                break;
            }
            InitOutputFilter(*output, context, oc);
        }
    }

    // The ffm feed of a streaming server has no muxer in these libraries: a stream layout read
    // from a feed never applies.
    const size_t firstStream = OutputStreams.size() - oc->nb_streams;
    if (context.StreamMaps.empty())
        ChooseStreamsAutomatically(context, oc, joinMode);
    else if (MapStreams(context, oc, joinMode) < 0)
        return -1;
    if (AddAttachments(context, oc) < 0 || SetCopiedStreamFlags(context, oc, firstStream) < 0)
        return -1;
    if (ApplyStopTime(context) < 0)
        return -1;

    auto file = std::make_unique<TOutputFile>();
    file->OstIndex = static_cast<int32_t>(OutputStreams.size() - oc->nb_streams);
    file->RecordingTime = context.RecordingTime;
    if (context.RecordingTime != INT64_MAX)
        oc->duration = context.RecordingTime;
    file->StartTime = context.StartTime;
    file->LimitFileSize = context.LimitFileSize;
    file->Shortest = context.Shortest;
    file->Opts = context.Group->FormatOpts.Copy();
    file->Ctx = std::move(rollback.Context);
    OutputFiles.push_back(std::move(file));
    TOutputFile& output = *OutputFiles.back();

    if (ApplyMetadataMaps(context, oc) < 0 || ApplyChapters(context, output) < 0)
        return -1;
    CopyAutomaticMetadata(context, oc, firstStream);
    if (ApplyMetadataOptions(context, oc) < 0)
        return -1;

    // The file is tried (or opened) last, so that a failure before leaves an existing file as
    // it was.
    if ((oc->oformat->flags & AVFMT_NEEDNUMBER) && !FFAVFormat.av_filename_number_test(url.c_str()))
        return FailOutput(fileName + ": " + FFErrorText("", AVERROR(EINVAL)));
    if (writesFile) {
        OutputIoStartTime = FFAVUtil.av_gettime();
        result = OpenedWhenWritingStarts(url)
                     ? TryWriting(url, output.Opts, oc->interrupt_callback)
                     : FFAVFormat.avio_open2(&oc->pb, url.c_str(), AVIO_FLAG_WRITE,
                                             &oc->interrupt_callback, output.Opts.Addr());
        if (result < 0)
            return FailOutput(fileName + ": " + FFErrorText("", result));
    }
    // Both delays were bounded when parsed to what fits an int of microseconds; the product is
    // taken in double, where the bound still holds after rounding.
    if (context.MuxPreload != 0)
        FFAVUtil.av_dict_set(
            output.Opts.Addr(), "preload",
            std::to_string(static_cast<int>(double(context.MuxPreload) * AV_TIME_BASE)).c_str(), 0);
    oc->max_delay = static_cast<int>(double(context.MuxMaxDelay) * AV_TIME_BASE);

    const int fileIndex = static_cast<int>(OutputFiles.size()) - 1;
    if (joinMode) {
        if (PrepareJoin(context, fileIndex) < 0)
            return -1;
        Joined = true;
    }
    rollback.Commit();
    // The expected duration of the task: the longest limit of its outputs, by -t or -to.
    if (context.RecordingTime != INT64_MAX && context.RecordingTime > TotalDuration)
        TotalDuration = context.RecordingTime;
    return fileIndex;
}

int TCustomFFmpegOpt::OpenOutputTargets() {
    const size_t files = Joined ? 1 : OutputFiles.size();
    for (size_t i = 0; i < files; ++i) {
        OutputFiles[i]->Ctx->interrupt_callback = OutputInterruptCallback;
        if (const int result = OpenOutputTarget(*OutputFiles[i]); result < 0)
            return result;
    }
    for (size_t i = 0; i < files; ++i) {
        if (const int result = EmptyReplacedFile(*OutputFiles[i]); result < 0)
            return result;
    }
    return 0;
}

int TCustomFFmpegOpt::OpenOutputTarget(TOutputFile& file) {
    AVFormatContext* oc = file.Ctx.get();
    if ((oc->oformat->flags & AVFMT_NOFILE) || oc->pb)
        return 0;
    const std::string fileName = URLToFileName(oc->url);
    // An input's file is refused here too: a link may have come in its place, or the input
    // after the output.
    if (const std::string same = SameAsAnInput(InputFiles, oc->url, fileName); !same.empty()) {
        FailOutput(same);
        return AVERROR(EINVAL);
    }
    // A file made here is the task's own; "-n" refuses one that came after the output was set,
    // keeping its bytes.
    const int made = CreateNewFile(fileName, file.Created);
    if (made < 0 && (made != AVERROR(EEXIST) || NoFileOverwrite)) {
        FailOutput(made == AVERROR(EEXIST) ? AlreadyExists(fileName)
                                           : fileName + ": " + FFErrorText("", made));
        return made;
    }
    // An existing file is opened without emptying it, unless the options say how to open it.
    const bool truncateGiven = FFAVUtil.av_dict_get(file.Opts.Get(), "truncate", nullptr, 0);
    if (!truncateGiven)
        FFAVUtil.av_dict_set(file.Opts.Addr(), "truncate", "0", 0);
    OutputIoStartTime = FFAVUtil.av_gettime();
    const int result = FFAVFormat.avio_open2(&oc->pb, oc->url, AVIO_FLAG_WRITE,
                                             &oc->interrupt_callback, file.Opts.Addr());
    if (result < 0) {
        FailOutput(fileName + ": " + FFErrorText("", result));
        return result;
    }
    struct stat info {};
    if (made < 0 && !truncateGiven && ::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        file.Replaced = {FileBehindLinks(fileName), info.st_dev, info.st_ino};
    return 0;
}

int TCustomFFmpegOpt::EmptyReplacedFile(TOutputFile& file) {
    const TOutputFile::TFileOnDisk& replaced = file.Replaced;
    if (replaced.Name.empty())
        return 0;
    const int fd = ::open(replaced.Name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    int result = fd < 0 || ::fstat(fd, &info) != 0 ? AVERROR(errno) : 0;
    // A file that came in its place since is not the one being written, and keeps its bytes.
    if (result == 0 && info.st_dev == replaced.Device && info.st_ino == replaced.Inode &&
        ::ftruncate(fd, 0) != 0)
        result = AVERROR(errno);
    if (fd >= 0)
        ::close(fd);
    if (result < 0)
        FailOutput(URLToFileName(file.Ctx->url) + ": " + FFErrorText("", result));
    return result;
}

TCustomFFmpegOpt::TAutomaticSources
TCustomFFmpegOpt::ChooseAutomaticSources(TOptionsContext& context, const AVOutputFormat* format,
                                         int fileIndex) {
    const auto candidate = [&](const TInputStream& ist, AVMediaType type) {
        return ist.St->codecpar->codec_type == type &&
               (fileIndex < 0 || ist.FileIndex == fileIndex);
    };
    TAutomaticSources sources;

    if (!context.VideoDisable && format->video_codec != AV_CODEC_ID_NONE) {
        // A format that takes its video codec as attached pictures (cover art) answers APIC.
        const bool pictures = FFAVFormat.avformat_query_codec(format, format->video_codec, 0) ==
                              static_cast<int>(MakeTag('A', 'P', 'I', 'C'));
        int64_t bestArea = 0;
        for (size_t i = 0; i < InputStreams.size(); ++i) {
            const TInputStream& ist = *InputStreams[i];
            if (!candidate(ist, AVMEDIA_TYPE_VIDEO))
                continue;
            const bool attached = ist.St->disposition & AV_DISPOSITION_ATTACHED_PIC;
            if (pictures && !attached)
                continue;
            const int64_t area = !pictures && attached
                                     ? 1
                                     : int64_t(ist.St->codecpar->width) * ist.St->codecpar->height;
            if (area > bestArea) {
                bestArea = area;
                sources.Video = static_cast<int>(i);
            }
        }
    }

    if (!context.AudioDisable && format->audio_codec != AV_CODEC_ID_NONE) {
        int bestChannels = 0;
        for (size_t i = 0; i < InputStreams.size(); ++i) {
            const TInputStream& ist = *InputStreams[i];
            if (candidate(ist, AVMEDIA_TYPE_AUDIO) &&
                ist.St->codecpar->ch_layout.nb_channels > bestChannels) {
                bestChannels = ist.St->codecpar->ch_layout.nb_channels;
                sources.Audio = static_cast<int>(i);
            }
        }
    }

    const bool subtitleCodecNamed = CodecNameForType(context, "s") != nullptr;
    if (!context.SubtitleDisable &&
        (format->subtitle_codec != AV_CODEC_ID_NONE || subtitleCodecNamed)) {
        for (size_t i = 0; i < InputStreams.size() && sources.Subtitle < 0; ++i) {
            const TInputStream& ist = *InputStreams[i];
            if (candidate(ist, AVMEDIA_TYPE_SUBTITLE) &&
                (subtitleCodecNamed ||
                 SubtitleKindsMatch(ist.St->codecpar->codec_id, format->subtitle_codec)))
                sources.Subtitle = static_cast<int>(i);
        }
    }
    // Data streams are only ever mapped.
    return sources;
}

void TCustomFFmpegOpt::ChooseStreamsAutomatically(TOptionsContext& context,
                                                  AVFormatContext* outputContext, bool joinMode) {
    const TAutomaticSources sources =
        ChooseAutomaticSources(context, outputContext->oformat, joinMode ? 0 : -1);
    if (sources.Video >= 0)
        NewVideoStream(context, outputContext, sources.Video);
    if (sources.Audio >= 0)
        NewAudioStream(context, outputContext, sources.Audio);
    if (sources.Subtitle >= 0)
        NewSubtitleStream(context, outputContext, sources.Subtitle);
}

int TCustomFFmpegOpt::MapStreams(TOptionsContext& context, AVFormatContext* outputContext,
                                 bool joinMode) {
    for (const TStreamMap& map : context.StreamMaps) {
        if (map.Disabled)
            continue;
        if (!map.LinkLabel.empty()) {
            TOutputFilter* pending = nullptr;
            for (const auto& graph : FilterGraphs) {
                for (const auto& output : graph->Outputs) {
                    if (!pending && output->OutTmp && !output->Ost && output->OutTmp->name &&
                        map.LinkLabel == output->OutTmp->name)
                        pending = output.get();
                }
            }
            if (!pending)
                return FailOutput(Format("Output with label \"%s\" does not exist in any defined "
                                         "filter graph, or was already used elsewhere.",
                                         map.LinkLabel));
            InitOutputFilter(*pending, context, outputContext);
            continue;
        }

        const TInputFile& input = *InputFiles[static_cast<size_t>(map.FileIndex)];
        const int source = input.IstIndex + map.StreamIndex;
        const TInputStream& ist = *InputStreams[static_cast<size_t>(source)];
        if (joinMode && ist.FileIndex != 0)
            continue;
        const AVMediaType type = ist.St->codecpar->codec_type;
        if ((type == AVMEDIA_TYPE_SUBTITLE && context.SubtitleDisable) ||
            (type == AVMEDIA_TYPE_AUDIO && context.AudioDisable) ||
            (type == AVMEDIA_TYPE_VIDEO && context.VideoDisable) ||
            (type == AVMEDIA_TYPE_DATA && context.DataDisable))
            continue;

        TOutputStream* ost = nullptr;
        switch (type) {
        case AVMEDIA_TYPE_VIDEO:
            ost = &NewVideoStream(context, outputContext, source);
            break;
        case AVMEDIA_TYPE_AUDIO:
            ost = &NewAudioStream(context, outputContext, source);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            ost = &NewSubtitleStream(context, outputContext, source);
            break;
        case AVMEDIA_TYPE_DATA:
            ost = &NewDataStream(context, outputContext, source);
            break;
        case AVMEDIA_TYPE_ATTACHMENT:
            ost = &NewAttachmentStream(context, outputContext, source);
            break;
        default:
            return FailOutput(Format("Cannot map stream #%d:%d - unsupported type.", map.FileIndex,
                                     map.StreamIndex));
        }
        // The stream whose timestamps the output follows: its own source unless the map
        // names another ("-map 0:1,1:0").
        const TInputFile& sync = *InputFiles[static_cast<size_t>(map.SyncFileIndex)];
        ost->SyncIst = InputStreams[static_cast<size_t>(sync.IstIndex + map.SyncStreamIndex)].get();
    }
    return 0;
}

int TCustomFFmpegOpt::AddAttachments(TOptionsContext& context, AVFormatContext* outputContext) {
    for (const std::string& name : context.Attachments) {
        InputIoStartTime = FFAVUtil.av_gettime();
        AVIOContext* io = nullptr;
        if (FFAVFormat.avio_open2(&io, name.c_str(), AVIO_FLAG_READ, &InputInterruptCallback,
                                  nullptr) < 0)
            return FailOutput(Format("Could not open attachment file %s.", name));
        TAVIOPtr file(io);
        const int64_t size = FFAVFormat.avio_size(io);
        if (size <= 0)
            return FailOutput(Format("Could not get size of the attachment %s.", name));
        // The contents become a stream's extra data, whose size is an int and which carries
        // the library's zeroed padding.
        if (size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
            return FailOutput(
                Format("Attachment %s too large for the extra data of a stream.", name));
        auto* data = static_cast<uint8_t*>(
            FFAVUtil.av_mallocz(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!data)
            return FailOutput(Format("Attachment %s too large to fit into memory.", name));
        InputIoStartTime = FFAVUtil.av_gettime();
        const int read = FFAVFormat.avio_read(io, data, static_cast<int>(size));
        if (read != size) {
            FFAVUtil.av_free(data);
            return FailOutput(Format("Could not read the attachment %s.", name));
        }

        TOutputStream& ost = NewAttachmentStream(context, outputContext, -1);
        ost.StreamCopy = 0;
        ost.AttachmentFilename = name;
        ost.Finished = 1;
        AVCodecContext* codec = ost.EncCtx.get();
        codec->extradata = data;
        codec->extradata_size = static_cast<int>(size);
        // Attachments are complete at creation: the muxer reads their parameters.
        if (const int result = FFAVCodec.avcodec_parameters_from_context(ost.St->codecpar, codec);
            result < 0)
            return FailOutput(FFErrorText("avcodec_parameters_from_context", result));
        FFAVUtil.av_dict_set(&ost.St->metadata, "filename", AttachmentBaseName(name).c_str(),
                             AV_DICT_DONT_OVERWRITE);
    }
    return 0;
}

int TCustomFFmpegOpt::SetCopiedStreamFlags(TOptionsContext& context, AVFormatContext* outputContext,
                                           size_t firstStream) {
    const AVDictionaryEntry* flags = FFAVUtil.av_dict_get(context.Group->CodecOpts.Get(), "flags",
                                                          nullptr, AV_DICT_IGNORE_SUFFIX);
    if (!flags)
        return 0;
    const std::string key = flags->key;
    for (size_t i = firstStream; i < OutputStreams.size(); ++i) {
        TOutputStream& ost = *OutputStreams[i];
        if (!ost.StreamCopy && ost.St->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT)
            continue;
        const bool applies =
            key == "flags" ||
            (key.size() > 6 && MatchStreamSpecifier(outputContext, ost.St, key.substr(6)) != 0);
        if (applies && FFAVUtil.av_opt_set(ost.EncCtx.get(), "flags", flags->value, 0) < 0)
            return FailOutput("failed to set flags");
    }
    return 0;
}

int TCustomFFmpegOpt::ApplyStopTime(TOptionsContext& context) {
    if (context.StopTime != INT64_MAX && context.RecordingTime != INT64_MAX) {
        Log(llWarning, "-t and -to cannot be used together; using -t.");
        context.StopTime = INT64_MAX;
    }
    // A negative or reversed range would write nothing, or everything: refuse it.
    if (context.StopTime != INT64_MAX) {
        if (context.StopTime <= context.StartTime)
            return FailOutput("-to value smaller than -ss; aborting.");
        context.RecordingTime = context.StopTime - context.StartTime;
    }
    if (context.RecordingTime != INT64_MAX && context.RecordingTime < 0)
        return FailOutput("-t value is negative; aborting.");
    return 0;
}

} // namespace engine
