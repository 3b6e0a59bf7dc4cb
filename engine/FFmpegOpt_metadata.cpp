// Metadata and chapters of a new output: "-map_metadata", the chapter copy, the automatic copy
// of global and stream metadata, and "-metadata".
#include "engine/FFmpegOpt.h"

#include "platform/rtl/Format.h"

#include <cmath>
#include <cstdlib>

namespace engine {

using platform::Format;

namespace {

// The metadata dictionary of a chapter or program at index, or nullptr when there is none.
AVDictionary** IndexedMetadata(AVFormatContext* context, char type, int index) {
    if (type == 'c')
        return index >= 0 && index < static_cast<int>(context->nb_chapters)
                   ? &context->chapters[index]->metadata
                   : nullptr;
    return index >= 0 && index < static_cast<int>(context->nb_programs)
               ? &context->programs[index]->metadata
               : nullptr;
}

const char* IndexedKindName(char type) {
    return type == 'c' ? "chapter" : "program";
}

// A "rotate" entry on a video stream: the turn, in degrees clockwise, that a player gives the
// stored pictures. The older libraries wrote that tag into a MOV track's matrix; FFmpeg 5.1's
// muxers read no such tag, only the stream's display matrix, so the turn becomes the matrix
// (in place of the source's) and no tag. "rotate" 90 gives the matrix of a phone's portrait
// video, the one such a video's own "rotate" 90 stood for and that the engine passes on from a
// source as it is (ffprobe shows it as -90). The ffmpeg 5.1 tool writes the opposite turn for
// this tag (ffprobe 90); the turn kept is the one the tag has always meant. Answers false,
// leaving st as it is, for a value that is no number: the entry is then a tag like any other.
bool TurnByRotateEntry(AVStream* st, const std::string& value) {
    char* end = nullptr;
    const double degrees = std::strtod(value.c_str(), &end);
    if (value.empty() || *end || !std::isfinite(degrees))
        return false;
    TDisplayMatrix matrix;
    FFAVUtil.av_display_rotation_set(matrix.data(), degrees);
    SetDisplayMatrix(st, matrix);
    return true;
}

} // namespace

int TCustomFFmpegOpt::ParseMetaType(const std::string& specifier, char& type, int& index,
                                    std::string& streamSpec) {
    type = 'g';
    if (specifier.empty())
        return 0;
    type = specifier[0];
    const bool more = specifier.size() > 1;
    switch (type) {
    case 'g':
        return 0;
    case 's':
        if (more && specifier[1] != ':') {
            LastErrMsg = Format("Invalid metadata specifier %s.", specifier.substr(1));
            Log(llFatal, LastErrMsg);
            return -1;
        }
        streamSpec = more ? specifier.substr(2) : "";
        return 0;
    case 'c':
    case 'p':
        if (more && specifier[1] == ':')
            index = static_cast<int>(std::strtol(specifier.c_str() + 2, nullptr, 0));
        return 0;
    default:
        LastErrMsg = Format("Invalid metadata type %s.", std::string(1, type));
        Log(llFatal, LastErrMsg);
        return -1;
    }
}

int TCustomFFmpegOpt::CopyMetadata(const std::string& outSpec, const std::string& inSpec,
                                   AVFormatContext* outputContext, AVFormatContext* inputContext,
                                   TOptionsContext& context) {
    char typeIn = 'g', typeOut = 'g';
    int indexIn = 0, indexOut = 0;
    std::string streamIn, streamOut;
    if (ParseMetaType(inSpec, typeIn, indexIn, streamIn) < 0 ||
        ParseMetaType(outSpec, typeOut, indexOut, streamOut) < 0)
        return -1;

    if (!inputContext) {
        // "-map_metadata -1": the marked kinds are not copied automatically.
        if (typeOut == 'g' || outSpec.empty())
            context.MetadataGlobalManual = 1;
        if (typeOut == 's' || outSpec.empty())
            context.MetadataStreamsManual = 1;
        if (typeOut == 'c' || outSpec.empty())
            context.MetadataChaptersManual = 1;
        return 0;
    }
    if (typeIn == 'g' || typeOut == 'g')
        context.MetadataGlobalManual = 1;
    if (typeIn == 's' || typeOut == 's')
        context.MetadataStreamsManual = 1;
    if (typeIn == 'c' || typeOut == 'c')
        context.MetadataChaptersManual = 1;

    const auto specifierFailed = [&](int code) {
        LastErrMsg = FFErrorText("check_stream_specifier", code);
        Log(llError, LastErrMsg);
        return code;
    };

    AVDictionary* source = nullptr;
    switch (typeIn) {
    case 'g':
        source = inputContext->metadata;
        break;
    case 's': {
        bool found = false;
        for (unsigned i = 0; i < inputContext->nb_streams && !found; ++i) {
            const int match =
                MatchStreamSpecifier(inputContext, inputContext->streams[i], streamIn);
            if (match < 0)
                return specifierFailed(match);
            if (match > 0) {
                source = inputContext->streams[i]->metadata;
                found = true;
            }
        }
        if (!found)
            return FailOutput(Format("Stream specifier %s does not match  any streams.", streamIn));
        break;
    }
    default: {
        AVDictionary** indexed = IndexedMetadata(inputContext, typeIn, indexIn);
        if (!indexed)
            return FailOutput(Format("Invalid %s index %d while processing metadata maps.",
                                     IndexedKindName(typeIn), indexIn));
        source = *indexed;
    }
    }

    if (typeOut == 's') {
        for (unsigned i = 0; i < outputContext->nb_streams; ++i) {
            AVStream* st = outputContext->streams[i];
            const int match = MatchStreamSpecifier(outputContext, st, streamOut);
            if (match < 0)
                return specifierFailed(match);
            if (match > 0)
                FFAVUtil.av_dict_copy(&st->metadata, source, AV_DICT_DONT_OVERWRITE);
        }
        return 0;
    }
    AVDictionary** target = &outputContext->metadata;
    if (typeOut != 'g') {
        target = IndexedMetadata(outputContext, typeOut, indexOut);
        if (!target)
            return FailOutput(Format("Invalid %s index %d while processing metadata maps.",
                                     IndexedKindName(typeOut), indexOut));
    }
    FFAVUtil.av_dict_copy(target, source, AV_DICT_DONT_OVERWRITE);
    return 0;
}

int TCustomFFmpegOpt::ApplyMetadataMaps(TOptionsContext& context, AVFormatContext* outputContext) {
    for (const TSpecifierOpt<std::string>& map : context.MetadataMap) {
        char* rest = nullptr;
        const long file = std::strtol(map.Value.c_str(), &rest, 0);
        if (file >= static_cast<long>(InputFiles.size()))
            return FailOutput(
                Format("Invalid input file index %d while processing metadata maps", file));
        const std::string inSpec = *rest ? rest + 1 : "";
        AVFormatContext* input =
            file >= 0 ? InputFiles[static_cast<size_t>(file)]->Ctx.get() : nullptr;
        if (const int result = CopyMetadata(map.Specifier, inSpec, outputContext, input, context);
            result < 0)
            return result;
    }
    return 0;
}

int TCustomFFmpegOpt::CopyChapters(const TInputFile& input, TOutputFile& output,
                                   bool copyMetadata) {
    const AVFormatContext* from = input.Ctx.get();
    AVFormatContext* to = output.Ctx.get();
    auto* grown = static_cast<AVChapter**>(FFAVUtil.av_realloc(
        to->chapters, sizeof(AVChapter*) * (from->nb_chapters + to->nb_chapters)));
    if (!grown)
        return AVERROR(ENOMEM);
    to->chapters = grown;

    for (unsigned i = 0; i < from->nb_chapters; ++i) {
        const AVChapter* chapter = from->chapters[i];
        const int64_t offset = FFAVUtil.av_rescale_q(output.StartTime - input.TsOffset,
                                                     AV_TIME_BASE_Q, chapter->time_base);
        const int64_t limit =
            output.RecordingTime == INT64_MAX
                ? INT64_MAX
                : FFAVUtil.av_rescale_q(output.RecordingTime, AV_TIME_BASE_Q, chapter->time_base);
        if (chapter->end < offset)
            continue;
        if (limit != INT64_MAX && chapter->start > limit + offset)
            break;
        auto* copy = static_cast<AVChapter*>(FFAVUtil.av_mallocz(sizeof(AVChapter)));
        if (!copy)
            return AVERROR(ENOMEM);
        copy->id = chapter->id;
        copy->time_base = chapter->time_base;
        copy->start = std::max<int64_t>(0, chapter->start - offset);
        copy->end = std::min(limit, chapter->end - offset);
        if (copyMetadata)
            FFAVUtil.av_dict_copy(&copy->metadata, chapter->metadata, 0);
        to->chapters[to->nb_chapters++] = copy;
    }
    return 0;
}

int TCustomFFmpegOpt::ApplyChapters(TOptionsContext& context, TOutputFile& output) {
    int file = context.ChaptersInputFile;
    if (file >= static_cast<int>(InputFiles.size())) {
        if (file != INT32_MAX)
            return FailOutput(Format("Invalid input file index %d in chapter mapping.", file));
        file = -1;
        for (size_t i = 0; i < InputFiles.size() && file < 0; ++i) {
            if (InputFiles[i]->Ctx->nb_chapters)
                file = static_cast<int>(i);
        }
    }
    if (file < 0)
        return 0;
    const int result = CopyChapters(*InputFiles[static_cast<size_t>(file)], output,
                                    !context.MetadataChaptersManual);
    if (result < 0)
        return FailOutput(FFErrorText("Error copying chapters", result));
    return 0;
}

void TCustomFFmpegOpt::CopyAutomaticMetadata(TOptionsContext& context,
                                             AVFormatContext* outputContext, size_t firstStream) {
    if (!context.MetadataGlobalManual && !InputFiles.empty()) {
        FFAVUtil.av_dict_copy(&outputContext->metadata, InputFiles[0]->Ctx->metadata,
                              AV_DICT_DONT_OVERWRITE);
        if (context.RecordingTime != INT64_MAX)
            FFAVUtil.av_dict_set(&outputContext->metadata, "duration", nullptr, 0);
        FFAVUtil.av_dict_set(&outputContext->metadata, "creation_time", nullptr, 0);
    }
    if (context.MetadataStreamsManual)
        return;
    for (size_t i = firstStream; i < OutputStreams.size(); ++i) {
        const TOutputStream& ost = *OutputStreams[i];
        if (ost.SourceIndex < 0)
            continue;
        const AVStream* source = InputStreams[static_cast<size_t>(ost.SourceIndex)]->St;
        FFAVUtil.av_dict_copy(&ost.St->metadata, source->metadata, AV_DICT_DONT_OVERWRITE);
        // The source's "encoder" tag names what made the source: an encoded stream is made by
        // another encoder and goes without it; a copied stream is the source's and keeps it.
        if (!ost.StreamCopy)
            FFAVUtil.av_dict_set(&ost.St->metadata, "encoder", nullptr, 0);
        // A track's orientation is not a metadata entry in these libraries but the stream's
        // display matrix (side data): it travels with the stream's metadata, for copied and
        // encoded streams alike, and the pixels stay as they are stored. A video stream whose
        // source has none takes the matrix the caller gave for the output. Muxers that cannot
        // store a matrix leave it out.
        std::optional<TDisplayMatrix> matrix = StreamDisplayMatrix(source);
        if (!matrix && source->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            matrix = context.VideoDisplayMatrix;
        if (matrix)
            GiveDisplayMatrix(ost.St, *matrix);
    }
}

int TCustomFFmpegOpt::ApplyMetadataOptions(TOptionsContext& context,
                                           AVFormatContext* outputContext) {
    for (const TSpecifierOpt<std::string>& entry : context.Metadata) {
        const size_t equals = entry.Value.find('=');
        if (equals == std::string::npos)
            return FailOutput(Format("No \"=\" character in metadata string %s.", entry.Value));
        const std::string key = entry.Value.substr(0, equals);
        const std::string value = entry.Value.substr(equals + 1);
        // An empty value deletes the key.
        const char* text = value.empty() ? nullptr : value.c_str();

        char type = 'g';
        int index = 0;
        std::string streamSpec;
        if (ParseMetaType(entry.Specifier, type, index, streamSpec) < 0)
            return -1;
        switch (type) {
        case 's':
            for (unsigned i = 0; i < outputContext->nb_streams; ++i) {
                AVStream* st = outputContext->streams[i];
                const int match = MatchStreamSpecifier(outputContext, st, streamSpec);
                if (match < 0)
                    return FailOutput(FFErrorText("check_stream_specifier", match));
                if (match > 0 &&
                    !(key == "rotate" && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                      TurnByRotateEntry(st, value)))
                    FFAVUtil.av_dict_set(&st->metadata, key.c_str(), text, 0);
            }
            break;
        case 'c': {
            AVDictionary** chapter = IndexedMetadata(outputContext, 'c', index);
            if (!chapter)
                return FailOutput(Format("Invalid chapter index %d in metadata specifier.", index));
            FFAVUtil.av_dict_set(chapter, key.c_str(), text, 0);
            break;
        }
        case 'g':
            FFAVUtil.av_dict_set(&outputContext->metadata, key.c_str(), text, 0);
            break;
        default:
            return FailOutput(Format("Invalid metadata specifier %s.", entry.Specifier));
        }
    }
    return 0;
}

} // namespace engine
