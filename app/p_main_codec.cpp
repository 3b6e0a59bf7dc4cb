#include "app/p_main_codec.h"

#include <array>

#include "platform/rtl/Round.h"
#include "platform/rtl/StrUtils.h"

namespace app {

namespace {

// The target's extension as the rules compare it: lower-cased, without surrounding blanks.
std::string RuleExt(std::string_view target) {
    std::string ext = platform::LowerCase(platform::ExtractFileExt(target));
    while (!ext.empty() && static_cast<unsigned char>(ext.back()) <= ' ')
        ext.pop_back();
    while (!ext.empty() && static_cast<unsigned char>(ext.front()) <= ' ')
        ext.erase(0, 1);
    return ext;
}

// True when ext is one of the blank-separated extensions of list.
bool OneOf(std::string_view ext, std::string_view list) {
    while (!list.empty()) {
        const size_t blank = list.find(' ');
        if (list.substr(0, blank) == ext)
            return true;
        if (blank == std::string_view::npos)
            break;
        list.remove_prefix(blank + 1);
    }
    return false;
}

struct Source {
    const SourceInfo& V;
    const SourceInfo& A;
    std::string CodecText; // V's format text, lower-cased
    bool HasAmrNbEncoder;

    bool Has(std::string_view word) const {
        return !word.empty() && CodecText.find(word) != std::string::npos;
    }
};

// " -r " with the frame rate to two decimals, for a rate whose numerator is above 65535 while
// the rate itself is not (a rate stored with a large time base, such as 2997000/100000).
std::string RateFragment(const SourceInfo& V) {
    const auto [n, d] = V.Video.FrameRate;
    if (n <= 65535 || d == 0 || double(n) / d > 65535)
        return {};
    const int64_t q = platform::Round(double(n) / d * 100);
    return " -r " + platform::FloatToText(double(q) / 100);
}

enum class When {
    Always,
    CodecHas,            // the codec text has the word
    SampleRateNotFlash,  // A's sample rate is none of 11025, 22050, 44100
    RateBelow20,         // V's frame rate is known and below 20
    MoreThanTwoChannels, // V's first audio stream has more than 2 channels
    NoAmrNbEncoder,      // the libraries cannot encode AMR-NB
};

struct Choice {
    When Condition;
    std::string_view Word;
    std::string_view Fragment;
    bool AddRate = false; // the fragment is followed by RateFragment
};

// One rule: the first choice whose condition holds adds its fragment. Every rule whose
// extensions hold the target's is applied, in table order.
struct CodecRule {
    std::string_view Exts;
    std::array<Choice, 3> Choices;
};

constexpr Choice X264{When::CodecHas, "264", " -c:v libx264"};
constexpr Choice Mpeg4{When::Always, "", " -c:v mpeg4", true};

constexpr CodecRule CodecRules[] = {
    {".avi", {X264, Choice{When::CodecHas, "xvid", " -c:v libxvid"}, Mpeg4}},
    {".flv .swf", {Choice{When::SampleRateNotFlash, "", " -ar 44100"}}},
    {".flv",
     {X264, Choice{When::CodecHas, "mpeg4", " -c:v mpeg4", true},
      Choice{When::Always, "", " -c:v flv1"}}},
    {".mp4", {X264, Mpeg4}},
    {".mp4", {Choice{When::CodecHas, "mp3", " -c:a libmp3lame"}}},
    {".m4v", {X264, Mpeg4}},
    {".mkv", {Choice{When::Always, "", " -c:v libx264"}}},
    {".3gp", {X264, Mpeg4}},
    {".3gp", {Choice{When::Always, "", " -ar 8000 -ac 1"}}},
    {".3gp", {Choice{When::NoAmrNbEncoder, "", " -c:a aac"}}},
    {".rm", {Choice{When::Always, "", " -c:v rv20"}}},
    {".wmv", {Choice{When::CodecHas, "wmv", " -c:v wmv2"}, Mpeg4}},
    {".wmv", {Choice{When::Always, "", " -c:a wmav2"}}},
    {".webm", {Choice{When::Always, "", " -f webm -c:v libvpx -c:a libvorbis"}}},
    {".mts", {Choice{When::Always, "", " -c:v libx264"}}},
    {".mpg .mpeg", {Choice{When::RateBelow20, "", " -r 20"}}},
    {".avi .mpg .mpeg .wmv .m4v .flv .swf .mkv .vob .asf",
     {Choice{When::MoreThanTwoChannels, "", " -ac 2"}}},
};

bool Holds(const Choice& choice, const Source& source) {
    switch (choice.Condition) {
    case When::Always:
        return true;
    case When::CodecHas:
        return source.Has(choice.Word);
    case When::SampleRateNotFlash: {
        const int32_t rate = source.A.Audio.SampleRate;
        return rate != 11025 && rate != 22050 && rate != 44100;
    }
    case When::RateBelow20: {
        const auto [n, d] = source.V.Video.FrameRate;
        return d != 0 && double(n) / d < 20;
    }
    case When::MoreThanTwoChannels:
        return source.V.Audio.Channels > 2;
    case When::NoAmrNbEncoder:
        return !source.HasAmrNbEncoder;
    }
    return false;
}

int64_t MakeMultipleOf4(int64_t value) {
    return value % 4 != 0 ? value + 4 - value % 4 : value;
}

std::string Quality(char kind, std::string_view sourceName, std::string_view target,
                    int64_t streamBitRate, int64_t fileBitRate) {
    const bool sameType = platform::LowerCase(platform::ExtractFileExt(sourceName)) ==
                          platform::LowerCase(platform::ExtractFileExt(target));
    if (!sameType || streamBitRate < 1 || fileBitRate < streamBitRate)
        return std::string(" -q:") + kind + " 0";
    return std::string(" -b:") + kind + " " + std::to_string(streamBitRate);
}

} // namespace

int64_t MakeEven(int64_t value) {
    return value % 2 != 0 ? value + 1 : value;
}

std::string ffcodec(std::string_view target, const SourceInfo& V, const SourceInfo& A,
                    bool hasAmrNbEncoder) {
    const Source source{V, A, platform::LowerCase(V.FormatText), hasAmrNbEncoder};
    const std::string ext = RuleExt(target);
    std::string fragments;
    for (const CodecRule& rule : CodecRules) {
        if (!OneOf(ext, rule.Exts))
            continue;
        for (const Choice& choice : rule.Choices) {
            if (choice.Fragment.empty())
                break;
            if (!Holds(choice, source))
                continue;
            fragments += choice.Fragment;
            if (choice.AddRate)
                fragments += RateFragment(V);
            break;
        }
    }
    return fragments;
}

std::string FrameSize::Text() const {
    return std::to_string(W) + ":" + std::to_string(H);
}

FrameSize ffframesize(int64_t W, int64_t H, std::string_view target, const SourceInfo& V) {
    const std::string ext = RuleExt(target);
    const std::string codecText = platform::LowerCase(V.FormatText);
    const bool has264 = codecText.find("264") != std::string::npos;
    if (ext == ".rm")
        return {MakeMultipleOf4(W), MakeMultipleOf4(H)};
    if (ext == ".wmv" && codecText.find("wmv") != std::string::npos)
        return {MakeEven(W), H};
    // A substring test, as the rule was always written; an empty extension is in no text.
    constexpr std::string_view keepOddTypes = ".avi.mpg.mpeg.flv.webm.vob.asf";
    if (!ext.empty() && keepOddTypes.find(ext) != std::string_view::npos && !has264)
        return {W, H};
    return {MakeEven(W), MakeEven(H)};
}

std::string VideoQuality(std::string_view sourceName, std::string_view target,
                         const SourceInfo& V) {
    return Quality('v', sourceName, target, V.Video.BitRate, V.File.BitRate);
}

std::string AudioQuality(std::string_view sourceName, std::string_view target,
                         const SourceInfo& A) {
    return Quality('a', sourceName, target, A.Audio.BitRate, A.File.BitRate);
}

} // namespace app
