// TCustomDecoder::GetFormatText and the time texts: the open file described in readable lines.

#include "engine/FFDecode.h"

#include "engine/MyUtils.h"

#include "platform/rtl/Round.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace engine {

namespace {

const char* const kLineEnd = "\r\n";
// Counted in bytes and applied to each piece between two control characters, not to a whole
// metadata value.
constexpr size_t kMaxPiece = 255;

// At most max bytes of text, never ending inside a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view text, size_t max) {
    if (text.size() <= max)
        return text;
    // text[end] is the first byte left out, and it exists because the text is longer than max.
    // While it is a continuation byte (10xxxxxx) the cut would fall inside a character, so end
    // moves back to that character's lead byte, which is then left out as well.
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Gathers the description line by line; each line ends in CR LF, the last one too.
class TLines {
public:
    void Add(const std::string& line) { fText += line + kLineEnd; }
    const std::string& Text() const { return fText; }

    // The metadata block: nothing without entries other than "language"; else a heading and
    // one line per entry, a value's line breaks continuing under an empty key.
    void AddMetadata(const AVDictionary* metadata, const std::string& indent) {
        if (!metadata)
            return;
        // Collected before anything is written, because the heading may only appear when an entry
        // other than "language" exists.
        std::vector<const AVDictionaryEntry*> entries;
        const AVDictionaryEntry* entry = nullptr;
        // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous
        // entry back makes the search go on after it.
        while ((entry = FFAVUtil.av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
            if (std::string_view(entry->key) != "language")
                entries.push_back(entry);
        if (entries.empty())
            return;
        Add(indent + "Metadata:");
        for (const AVDictionaryEntry* e : entries) {
            std::string line = platform::Format("%s  %-16s: ", indent, e->key);
            std::string_view value = e->value;
            for (;;) {
                // A value is split at its control characters: a line feed starts a new line, a
                // carriage return becomes a space, and the others are dropped. "a\r\nb" gives "a "
                // on the key's line and "b" on the line below, its colon aligned by the padded
                // empty key.
                const size_t cut = value.find_first_of("\b\n\v\f\r");
                line += CutAtCharacter(value.substr(0, cut), kMaxPiece);
                // Without a further control character, substr has already taken the rest of the
                // value.
                if (cut == std::string_view::npos)
                    break;
                if (value[cut] == '\r')
                    line += ' ';
                else if (value[cut] == '\n') {
                    Add(line);
                    line = platform::Format("%s  %-16s: ", indent, "");
                }
                value.remove_prefix(cut + 1);
            }
            Add(line);
        }
    }

private:
    std::string fText;
};

// ", 25 fps", ", 29.97 fps", ", 90k tbn".
std::string RateText(AVRational rate, const char* unit) {
    // The rate is rounded to hundredths to choose its form. 30000/1001 gives 2997, not a multiple
    // of 100, so "29.97"; 25 gives 2500, so "25"; 90000 gives 9000000, a multiple of 100000, so
    // "90k"; 1500 gives 150000 and stays "1500". The denominator must not be zero, which the
    // callers check.
    const double value = av_q2d(rate);
    const int64_t hundredths = std::llround(value * 100);
    if (hundredths % 100 != 0)
        return platform::Format(", %3.2f %s", value, unit);
    if (hundredths % 100000 != 0)
        return platform::Format(", %1.0f %s", value, unit);
    return platform::Format(", %1.0fk %s", value / 1000, unit);
}

AVRational Reduced(AVRational ratio) {
    const int64_t divisor = FFAVUtil.av_gcd(ratio.num, ratio.den);
    // The divisor is zero only for 0/0, which is returned as it is rather than divided by zero.
    if (divisor == 0)
        return ratio;
    return {int(ratio.num / divisor), int(ratio.den / divisor)};
}

// The library's one-line description of the stream's codec, decoding side.
std::string CodecDescription(const AVStream* st) {
    AVCodecContext* context = FFAVCodec.avcodec_alloc_context3(nullptr);
    if (!context)
        return "";
    // Stays empty when the parameters cannot be copied, so the stream's line is still written,
    // without a description. The temporary context is freed on both paths.
    char text[256] = {};
    if (FFAVCodec.avcodec_parameters_to_context(context, st->codecpar) >= 0)
        FFAVCodec.avcodec_string(text, sizeof(text), context, 0);
    FFAVCodec.avcodec_free_context(&context);
    return text;
}

struct TDisposition {
    int Flag;
    const char* Text;
};

// The flags are separate bits, so a stream may show several of these texts, in the order of this
// table.
constexpr TDisposition kDispositions[] = {
    {AV_DISPOSITION_DEFAULT, " (default)"},
    {AV_DISPOSITION_DUB, " (dub)"},
    {AV_DISPOSITION_ORIGINAL, " (original)"},
    {AV_DISPOSITION_COMMENT, " (comment)"},
    {AV_DISPOSITION_LYRICS, " (lyrics)"},
    {AV_DISPOSITION_KARAOKE, " (karaoke)"},
    {AV_DISPOSITION_FORCED, " (forced)"},
    {AV_DISPOSITION_HEARING_IMPAIRED, " (hearing impaired)"},
    {AV_DISPOSITION_VISUAL_IMPAIRED, " (visual impaired)"},
    {AV_DISPOSITION_CLEAN_EFFECTS, " (clean effects)"},
};

// Writes one stream as a single line followed by its metadata block. The language goes into the
// line itself, and AddMetadata leaves it out of the block.
void AddStreamLine(TLines& lines, const AVFormatContext* context, int index) {
    const AVStream* st = context->streams[index];
    const AVCodecParameters* par = st->codecpar;
    std::string line = platform::Format("  Stream #%d", index);
    if (context->iformat->flags & AVFMT_SHOW_IDS)
        line += platform::Format("[0x%x]", st->id);
    if (const AVDictionaryEntry* language =
            FFAVUtil.av_dict_get(st->metadata, "language", nullptr, 0))
        line += platform::Format("(%s)", language->value);
    const AVRational timeBase = Reduced(st->time_base);
    line += platform::Format(", %d/%d", timeBase.num, timeBase.den);
    line += ": " + CodecDescription(st);

    // The aspect ratio is added only when the container states one that differs from the codec
    // parameters' own.
    if (st->sample_aspect_ratio.num != 0 &&
        av_cmp_q(st->sample_aspect_ratio, par->sample_aspect_ratio) != 0) {
        AVRational display{0, 1};
        // The display ratio is the picture size times the sample ratio: 720x576 with 16:15 gives
        // 11520:8640, reduced to 4:3. The products are taken in 64 bits so that large sizes do not
        // overflow an int.
        FFAVUtil.av_reduce(&display.num, &display.den,
                           int64_t(par->width) * st->sample_aspect_ratio.num,
                           int64_t(par->height) * st->sample_aspect_ratio.den, 1024 * 1024);
        const AVRational sample = Reduced(st->sample_aspect_ratio);
        line += platform::Format(", SAR %d:%d DAR %d:%d", sample.num, sample.den, display.num,
                                 display.den);
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        // Both terms must be nonzero: RateText divides by the denominator, and av_inv_q turns the
        // numerator into one.
        const auto known = [](AVRational r) { return r.num != 0 && r.den != 0; };
        const AVRational codecTimeBase = FFAVFormat.av_stream_get_codec_timebase(st);
        if (known(st->avg_frame_rate))
            line += RateText(st->avg_frame_rate, "fps");
        if (known(st->r_frame_rate))
            line += RateText(st->r_frame_rate, "tbr");
        // A time base is the length of a tick, so it is inverted to give ticks per second: 1/90000
        // shows as "90k tbn".
        if (known(st->time_base))
            line += RateText(av_inv_q(st->time_base), "tbn");
        if (known(codecTimeBase))
            line += RateText(av_inv_q(codecTimeBase), "tbc");
    }
    for (const TDisposition& d : kDispositions)
        if (st->disposition & d.Flag)
            line += d.Text;
    // Converts stream ticks for the time texts. Values that are already microseconds pass
    // unchanged, and the callers keep out AV_NOPTS_VALUE, which is not a time.
    const auto microseconds = [&](int64_t value) {
        if (st->time_base.num == 1 && st->time_base.den == AV_TIME_BASE)
            return value;
        return FFAVUtil.av_rescale_q(value, st->time_base, AV_TIME_BASE_Q);
    };
    if (st->start_time != AV_NOPTS_VALUE)
        line += ", start: " + FFStartText(microseconds(st->start_time));
    if (st->duration != AV_NOPTS_VALUE)
        line += ", duration: " + FFTimeText(microseconds(st->duration));
    lines.Add(line);
    lines.AddMetadata(st->metadata, "  ");
}

} // namespace

// The time texts split library times by kTimeBase; with another unit every duration and start
// would come out wrong.
static_assert(kTimeBase == AV_TIME_BASE);

std::string FFTimeText(int64_t microseconds) {
    // Tested first because AV_NOPTS_VALUE is the smallest 64-bit integer, whose magnitude llabs
    // cannot represent.
    if (microseconds == AV_NOPTS_VALUE)
        return "N/A";
    // The magnitude is written, the sign once in front.
    const uint64_t t = uint64_t(std::llabs(microseconds)) + 5000;
    const uint64_t seconds = t / kTimeBase;
    const uint64_t rest = t % kTimeBase;
    // Hours are not wrapped at a day, while minutes and seconds are taken modulo 60: 3725 whole
    // seconds give 01:02:05.
    return platform::Format("%s%.2d:%.2d:%.2d.%.3d", microseconds < 0 ? "-" : "", seconds / 3600,
                            (seconds / 60) % 60, seconds % 60, rest / 1000);
}

std::string FFStartText(int64_t microseconds) {
    // The sign is kept for values between -1 s and 0, whose whole seconds are 0.
    const uint64_t magnitude = microseconds < 0 ? 0 - uint64_t(microseconds) : microseconds;
    // The fraction is padded to six digits, so 40000 gives "0.040000" and -500000 gives
    // "-0.500000".
    return platform::Format("%s%d.%.6d", microseconds < 0 ? "-" : "", magnitude / kTimeBase,
                            magnitude % kTimeBase);
}

// Describes the container first, then chapters, then streams grouped by program, then the streams
// that no program names. Without an open file it logs a warning and returns an empty text.
std::string TCustomDecoder::GetFormatText() {
    if (!fFormatContext) {
        SetLastError(AV_LOG_WARNING, "file not loaded.");
        return "";
    }
    const AVFormatContext* context = fFormatContext;
    TLines lines;
    lines.Add("File Name: " + GetFileName());
    lines.Add(platform::Format("Format Name: %s", context->iformat->name));
    if (context->iformat->long_name)
        lines.Add(platform::Format("Format Long Name: %s", context->iformat->long_name));
    lines.Add("File Size: " + FileSizeText(FileSize));
    lines.AddMetadata(context->metadata, "");

    // An unknown duration shows as "N/A", while an unknown start is left out.
    std::string duration = "Duration: " + FFTimeText(context->duration);
    if (context->start_time != AV_NOPTS_VALUE)
        duration += ", start: " + FFStartText(context->start_time);
    duration += ", bitrate: ";
    // Whole kilobits, rounded down: 128500 gives "128 kb/s". A rate of zero or less counts as
    // unknown.
    duration += context->bit_rate >= 1 ? platform::Format("%d kb/s", context->bit_rate / 1000)
                                       : std::string("N/A");
    lines.Add(duration);

    for (unsigned i = 0; i < context->nb_chapters; ++i) {
        const AVChapter* chapter = context->chapters[i];
        // Chapter times are in the chapter's own time base and are shown in seconds.
        lines.Add(platform::Format("Chapter #%d: start %.6f, end %.6f", i,
                                   chapter->start * av_q2d(chapter->time_base),
                                   chapter->end * av_q2d(chapter->time_base)));
        lines.AddMetadata(chapter->metadata, "  ");
    }

    // Marks the streams written under a program, so that the last loop does not repeat them.
    std::vector<bool> listed(context->nb_streams, false);
    if (context->nb_programs > 0) {
        unsigned total = 0;
        for (unsigned p = 0; p < context->nb_programs; ++p) {
            const AVProgram* program = context->programs[p];
            const AVDictionaryEntry* name =
                FFAVUtil.av_dict_get(program->metadata, "name", nullptr, 0);
            lines.Add(platform::Format("Program %d %s", program->id, name ? name->value : ""));
            lines.AddMetadata(program->metadata, "  ");
            // A stream that belongs to two programs is written under each of them.
            for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
                const unsigned index = program->stream_index[k];
                AddStreamLine(lines, context, int(index));
                if (index < listed.size())
                    listed[index] = true;
            }
            total += program->nb_stream_indexes;
        }
        if (total < context->nb_streams)
            lines.Add("No Program");
    }
    // Without programs nothing is marked, so this loop writes all streams in index order.
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (!listed[i])
            AddStreamLine(lines, context, int(i));
    return lines.Text();
}

} // namespace engine
