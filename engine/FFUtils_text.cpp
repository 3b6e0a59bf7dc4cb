// Media type names, time texts and the whole-file reader of the option utilities.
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

// The index is the library's media type number, 0 for video up to 4 for attachment. A number
// outside that range, such as -1 for an unknown type, never reaches the array.
std::string MediaTypeName(int mediaType) {
    static const char* const kNames[] = {"Video", "Audio", "Data", "Subtitle", "Attachment"};
    return mediaType >= 0 && mediaType < 5 ? kNames[mediaType] : "Unknown";
}

// The library answers in microseconds: the duration "1:30" gives 90000000, and a date gives the
// time since 1970.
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
    // Declared as soon as the open has succeeded, so that each return below closes the file.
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
        // The extra zero byte ends the data like a C string: a file of 10 bytes gives a buffer of
        // 11.
        buffer.assign(static_cast<size_t>(size) + 1, 0);
    } catch (const std::bad_alloc&) {
        log("Could not allocate file buffer\n");
        return AVERROR(ENOMEM);
    }
    // A short read leaves the buffer empty. A read error answers EIO; a file that ended before the
    // measured size answers AVERROR_EOF, without a log line.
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
    // Sets the global timezone, in seconds, which is read next.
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
    // One hour east of UTC the bias is -60, so second 86400 gives 1 + 25569 + 60/1440, about
    // 25570.0417.
    return static_cast<double>(seconds) / 86400 + kUnixEpochDays - BaseBiasMinutes() / 1440.0;
}

std::string DateTimeText(double dateTime) {
    using namespace std::chrono;
    // A fraction of a day seldom holds a whole second exactly; truncating could show one second
    // too few.
    const int64_t totalSeconds = std::llround((dateTime - kUnixEpochDays) * 86400);
    const sys_seconds time{seconds(totalSeconds)};
    // Rounds down also before 1970, so the clock part is never negative: second -1 is 1969-12-31
    // 23:59:59.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  clock.hours().count(), clock.minutes().count(),
                  static_cast<int64_t>(clock.seconds().count()));
}

} // namespace engine
