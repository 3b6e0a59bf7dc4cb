// Error texts, time texts and the whole-file reader of the option utilities.
#include "engine/FFLog.h"
#include "engine/FFUtils.h"
#include "platform/rtl/Format.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace engine {

using platform::Format;

namespace {

struct TErrorRow {
    int Code;
    const char* Text;
};

// The engine's own texts, searched first. The library's own codes, then the C error numbers
// whose texts the engine words differently from the C library.
constexpr TErrorRow kErrorRows[] = {
    {-1179861752, "Bitstream filter not found"},
    {-558323010, "Internal bug, should not have happened"},
    {-541545794, "Internal bug, should not have happened"},
    {-1397118274, "Buffer too small"},
    {-1128613112, "Decoder not found"},
    {-1296385272, "Demuxer not found"},
    {-1129203192, "Encoder not found"},
    {-541478725, "End of file"},
    {-1414092869, "Immediate exit requested"},
    {-542398533, "Generic error in an external library"},
    {-1279870712, "Filter not found"},
    {-1094995529, "Invalid data found when processing input"},
    {-1481985528, "Muxer not found"},
    {-1414549496, "Option not found"},
    {-1163346256, "Not yet implemented in FFmpeg, patches welcome"},
    {-1330794744, "Protocol not found"},
    {-1381258232, "Stream not found"},
    {-1313558101, "Unknown error occurred"},
    {-733130664, "Requested feature is flagged experimental. Set strict_std_compliance if you "
                 "really want to use it."},
    {-2, "No such file or directory"},
    {-5, "I/O error"},
    {-11, "Resource temporarily unavailable / Try again"},
    {-12, "Not enough space / Out of memory"},
    {-22, "Invalid argument / Invalid data found when processing input"},
    {-32, "Broken pipe"},
};

// The other C error numbers the table covers take the C library's own text.
bool IsTabledErrno(int number) {
    return number >= 2 && number <= 131 && number != 41 && number != 42 && number != 58;
}

} // namespace

std::string FFErrorText(const std::string& name, int code) {
    std::string text;
    for (const TErrorRow& row : kErrorRows) {
        if (row.Code == code) {
            text = row.Text;
            break;
        }
    }
    if (text.empty() && code < 0 && IsTabledErrno(-code)) {
        const char* description = strerrordesc_np(-code);
        if (description)
            text = description;
    }
    if (text.empty())
        text = Format("Error number %d occurred", code);
    return name.empty() ? text : name + ": " + text;
}

int64_t ParseTimeValue(const std::string& contextName, const std::string& text, bool isDuration) {
    int64_t value = 0;
    if (FFAVUtil.av_parse_time(&value, text.c_str(), isDuration ? 1 : 0) < 0)
        throw FFmpegException(Format("Invalid %s specification for \"%s\": \"%s\"",
                                     isDuration ? "duration" : "date", contextName, text));
    return value;
}

int ReadFileToBuffer(const std::string& fileName, std::vector<uint8_t>& buffer) {
    const auto log = [](const std::string& text) {
        FFLoggerInstance()->Log(nullptr, llError, text);
    };
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) {
        log(Format("Cannot read file \"%s\"\n", fileName));
        return -1;
    }
    struct TCloser {
        std::FILE* f;
        ~TCloser() { std::fclose(f); }
    } closer{file};

    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (size < 0) {
        log("IO error\n");
        return AVERROR(EIO);
    }
    try {
        buffer.assign(static_cast<size_t>(size) + 1, 0);
    } catch (const std::bad_alloc&) {
        log("Could not allocate file buffer\n");
        return AVERROR(ENOMEM);
    }
    if (std::fread(buffer.data(), 1, static_cast<size_t>(size), file) < static_cast<size_t>(size)) {
        buffer.clear();
        if (std::ferror(file)) {
            log(Format("Error while reading file \"%s\"\n", fileName));
            return AVERROR(EIO);
        }
        return AVERROR_EOF;
    }
    return 0;
}

namespace {

// UTC minus local standard time, in minutes (daylight saving not applied).
int BaseBiasMinutes() {
    tzset();
    return static_cast<int>(timezone / 60);
}

constexpr double kUnixEpochDays = 25569; // 1970-01-01 as days since 1899-12-30

} // namespace

std::string TimeZoneText() {
    const int bias = BaseBiasMinutes();
    if (bias == 0)
        return "UTC";
    const int magnitude = std::abs(bias);
    return Format("%s%s%.2d:%.2d", "UTC", bias < 0 ? "-" : "+", magnitude / 60, magnitude % 60);
}

double UnixToLocalDateTime(int64_t seconds) {
    return static_cast<double>(seconds) / 86400 + kUnixEpochDays - BaseBiasMinutes() / 1440.0;
}

std::string DateTimeText(double dateTime) {
    using namespace std::chrono;
    const int64_t totalSeconds = std::llround((dateTime - kUnixEpochDays) * 86400);
    const sys_seconds time{seconds(totalSeconds)};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  clock.hours().count(), clock.minutes().count(),
                  static_cast<int64_t>(clock.seconds().count()));
}

} // namespace engine
