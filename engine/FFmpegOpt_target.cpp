// The option "target": the settings of a disc or tape standard in a PAL or NTSC variant.
#include "engine/FFmpegOpt.h"

#include "platform/rtl/Format.h"
#include "platform/rtl/Round.h"

#include <charconv>
#include <cstring>

namespace engine {

using platform::Format;

namespace {

enum TNorm { nPal, nNtsc, nFilm };

constexpr const char* kNormRates[] = {"25", "30000/1001", "24000/1001"};

// Where a setting goes: an option applied like one in the string, an entry of the file's codec
// or format options, or the muxer preload.
enum TSettingKind { skOption, skCodec, skFormat, skPreload };

// A value that is the norm's frame rate.
constexpr const char* kRate = nullptr;

struct TSetting {
    TSettingKind Kind;
    const char* Name;
    const char* Pal;
    const char* Ntsc = ""; // empty: the same as Pal
};

constexpr TSetting kVcd[] = {
    {skOption, "codec:v", "mpeg1video"},
    {skOption, "codec:a", "mp2"},
    {skOption, "f", "vcd"},
    {skOption, "s", "352x288", "352x240"},
    {skOption, "r", kRate},
    {skCodec, "g", "15", "18"},
    {skCodec, "b:v", "1150000"},
    {skCodec, "maxrate", "1150000"},
    {skCodec, "minrate", "1150000"},
    {skCodec, "bufsize", "327680"},
    {skCodec, "b:a", "224000"},
    {skOption, "ar", "44100"},
    {skOption, "ac", "2"},
    {skFormat, "packetsize", "2324"},
    {skFormat, "muxrate", "1411200"},
    {skPreload, "", "0.44"},
};

constexpr TSetting kSvcd[] = {
    {skOption, "codec:v", "mpeg2video"},
    {skOption, "codec:a", "mp2"},
    {skOption, "f", "svcd"},
    {skOption, "s", "480x576", "480x480"},
    {skOption, "r", kRate},
    {skOption, "pix_fmt", "yuv420p"},
    {skCodec, "g", "15", "18"},
    {skCodec, "b:v", "2040000"},
    {skCodec, "maxrate", "2516000"},
    {skCodec, "minrate", "0"},
    {skCodec, "bufsize", "1835008"},
    {skCodec, "scan_offset", "1"},
    {skCodec, "b:a", "224000"},
    {skOption, "ar", "44100"},
    {skFormat, "packetsize", "2324"},
};

constexpr TSetting kDvd[] = {
    {skOption, "codec:v", "mpeg2video"},
    {skOption, "codec:a", "ac3"},
    {skOption, "f", "dvd"},
    {skOption, "s", "720x576", "720x480"},
    {skOption, "r", kRate},
    {skOption, "pix_fmt", "yuv420p"},
    {skCodec, "g", "15", "18"},
    {skCodec, "b:v", "6000000"},
    {skCodec, "maxrate", "9000000"},
    {skCodec, "minrate", "0"},
    {skCodec, "bufsize", "1835008"},
    {skFormat, "packetsize", "2048"},
    {skFormat, "muxrate", "10080000"},
    {skCodec, "b:a", "448000"},
    {skOption, "ar", "48000"},
};

constexpr TSetting kDv[] = {
    {skOption, "f", "dv"},
    {skOption, "s", "720x576", "720x480"},
    {skOption, "pix_fmt", "yuv420p", "yuv411p"},
    {skOption, "r", kRate},
    {skOption, "ar", "48000"},
    {skOption, "ac", "2"},
};

constexpr TSetting kDv50[] = {
    {skOption, "f", "dv"},
    {skOption, "s", "720x576", "720x480"},
    {skOption, "pix_fmt", "yuv422p"},
    {skOption, "r", kRate},
    {skOption, "ar", "48000"},
    {skOption, "ac", "2"},
};

struct TTarget {
    const char* Name;
    std::span<const TSetting> Settings;
};

constexpr TTarget kTargets[] = {
    {"vcd", kVcd}, {"svcd", kSvcd}, {"dvd", kDvd}, {"dv", kDv}, {"dv50", kDv50}};

} // namespace

int TCustomFFmpegOpt::OptTarget(TOptionsContext* context, const std::string&,
                                const std::string& arg) {
    static constexpr struct {
        const char* Prefix;
        TNorm Norm;
    } kPrefixes[] = {{"pal-", nPal}, {"ntsc-", nNtsc}, {"film-", nFilm}};

    int norm = -1;
    std::string targetName = arg;
    for (const auto& prefix : kPrefixes) {
        if (arg.starts_with(prefix.Prefix)) {
            norm = prefix.Norm;
            targetName = arg.substr(std::string_view(prefix.Prefix).size());
            break;
        }
    }
    if (norm < 0) {
        // The first video stream of the inputs opened so far whose frame rate is a norm's
        // decides. The norm was once read from the stream's codec time base, which held the
        // frame duration; on these libraries it does not (1/30000 for 29.97 fps MPEG-4 in AVI,
        // 1/50 for 25 fps H.264), so the frame rate the stream carries is taken: its average
        // rate, else its base rate.
        for (const auto& file : InputFiles) {
            AVFormatContext* input = file->Ctx.get();
            for (unsigned i = 0; i < input->nb_streams && norm < 0; ++i) {
                AVStream* st = input->streams[i];
                if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                    continue;
                const AVRational frameRate =
                    st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate
                                                                             : st->r_frame_rate;
                if (frameRate.num <= 0 || frameRate.den <= 0)
                    continue;
                const int64_t rate = platform::Round(frameRate.num * 1000.0 / frameRate.den);
                if (rate == 25000)
                    norm = nPal;
                else if (rate == 29970 || rate == 23976)
                    norm = nNtsc;
            }
            if (norm >= 0)
                break;
        }
        if (norm < 0)
            RaiseError("Could not determine norm (PAL/NTSC/NTSC-Film) for target.\r\n"
                       "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\r\n"
                       "or set a framerate with \"-r xxx\".");
        Log(llInfo, Format("Assuming %s for target.", norm == nPal ? "PAL" : "NTSC"));
    }

    for (const TTarget& target : kTargets) {
        if (targetName != target.Name)
            continue;
        for (const TSetting& setting : target.Settings) {
            const char* value = setting.Pal;
            if (!value)
                value = kNormRates[norm];
            else if (norm != nPal && *setting.Ntsc)
                value = setting.Ntsc;
            switch (setting.Kind) {
            case skOption:
                if (const int result = ApplyOption(context, setting.Name, value); result < 0)
                    return result;
                break;
            // A library option that the string sets after the target is already in the
            // dictionaries, put there when the string was split: it stays, as what comes later
            // in the string wins.
            case skCodec:
                if (!context->Group->SetLaterInString(setting.Name))
                    FFAVUtil.av_dict_set(context->Group->CodecOpts.Addr(), setting.Name, value, 0);
                break;
            case skFormat:
                if (!context->Group->SetLaterInString(setting.Name))
                    FFAVUtil.av_dict_set(context->Group->FormatOpts.Addr(), setting.Name, value, 0);
                break;
            case skPreload:
                std::from_chars(value, value + std::strlen(value), context->MuxPreload);
                break;
            }
        }
        return 0;
    }
    SetOptionErrorText(Format("Unknown target: %s", targetName));
    Log(llError, OptionErrorText());
    return AVERROR(EINVAL);
}

} // namespace engine
