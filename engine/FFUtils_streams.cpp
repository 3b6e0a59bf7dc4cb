// Per-stream codec options, stream specifiers and display matrices.
#include "engine/FFUtils.h"

#include <cstring>

namespace engine {

int MatchStreamSpecifier(AVFormatContext* context, AVStream* st, const std::string& spec) {
    return FFAVFormat.avformat_match_stream_specifier(context, st, spec.c_str());
}

std::optional<TDisplayMatrix> StreamDisplayMatrix(const AVStream* st) {
    size_t size = 0;
    const uint8_t* data = FFAVFormat.av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The copy below fills exactly nine int32_t values, 36 bytes, so side data of another size
    // counts as no matrix.
    if (!data || size != sizeof(TDisplayMatrix))
        return std::nullopt;
    TDisplayMatrix matrix;
    std::memcpy(matrix.data(), data, size);
    return matrix;
}

void GiveDisplayMatrix(AVStream* st, const TDisplayMatrix& matrix) {
    if (!FFAVFormat.av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr))
        SetDisplayMatrix(st, matrix);
}

void SetDisplayMatrix(AVStream* st, const TDisplayMatrix& matrix) {
    size_t size = 0;
    // A buffer of the right size is overwritten in place and needs no allocation. Otherwise a new
    // one is requested, and a null result leaves nothing to copy into.
    uint8_t* data = FFAVFormat.av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size != sizeof(matrix))
        data = FFAVFormat.av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, sizeof(matrix));
    if (data)
        std::memcpy(data, matrix.data(), sizeof(matrix));
}

TAVDict FilterCodecOptions(const AVDictionary* dict, AVCodecID codecId, AVFormatContext* context,
                           AVStream* st, const AVCodec* codec) {
    // A context with an output format is being written, so encoding options apply; otherwise
    // decoding ones do.
    const bool output = context->oformat != nullptr;
    int flags = output ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
    if (!codec)
        codec = output ? FFAVCodec.avcodec_find_encoder(codecId)
                       : FFAVCodec.avcodec_find_decoder(codecId);
    char prefix = 0;
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        prefix = 'v';
        flags |= AV_OPT_FLAG_VIDEO_PARAM;
        break;
    case AVMEDIA_TYPE_AUDIO:
        prefix = 'a';
        flags |= AV_OPT_FLAG_AUDIO_PARAM;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        prefix = 's';
        flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
        break;
    default:
        break;
    }
    const AVClass* codecClass = FFAVCodec.avcodec_get_class();
    // An option has to carry all the bits in flags, so an audio-only option is not found for a
    // video stream.
    const auto known = [&](const AVClass* cls, const char* key) {
        return FFAVUtil.av_opt_find(&cls, key, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
    };

    TAVDict result;
    const AVDictionaryEntry* entry = nullptr;
    // The empty key with this flag matches each entry in turn, and passing the previous entry
    // continues the walk.
    while ((entry = FFAVUtil.av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        std::string key = entry->key;
        const size_t colon = key.find(':');
        if (colon != std::string::npos) {
            const int match = MatchStreamSpecifier(context, st, key.substr(colon + 1));
            // A malformed specifier discards what was gathered so far, not just its own entry.
            if (match < 0)
                return {};
            if (match == 0)
                continue;
            key.resize(colon);
        }
        // The plain name is tried before the prefixed one: for an audio stream "ab" is stored as
        // "b" if no option is called "ab". Later entries replace earlier ones with the same final
        // key.
        if (known(codecClass, key.c_str()) ||
            (codec && codec->priv_class && known(codec->priv_class, key.c_str())))
            FFAVUtil.av_dict_set(result.Addr(), key.c_str(), entry->value, 0);
        else if (prefix && key[0] == prefix && known(codecClass, key.c_str() + 1))
            FFAVUtil.av_dict_set(result.Addr(), key.c_str() + 1, entry->value, 0);
    }
    return result;
}

// Results follow the order of context->streams, so an index serves both. The null codec makes
// FilterCodecOptions look up the default one by id.
std::vector<TAVDict> SetupFindStreamInfoOpts(AVFormatContext* context,
                                             const AVDictionary* codecOpts) {
    std::vector<TAVDict> options;
    options.reserve(context->nb_streams);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* st = context->streams[i];
        options.push_back(
            FilterCodecOptions(codecOpts, st->codecpar->codec_id, context, st, nullptr));
    }
    return options;
}

} // namespace engine
