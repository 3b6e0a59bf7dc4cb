#pragma once

// The generic option machinery of the engine (looking an option up in a table, writing a value
// of a given kind, splitting an argument list into a global and a file group, handing unknown
// options to the media libraries' own option classes), the holder of library option
// dictionaries, and small time, error-text and stream helpers used across the engine.
// Everything here runs on the calling task's thread; the option-error text is per thread.

#include "engine/FFEntries.h"
#include "engine/FFObjects.h"
#include "platform/rtl/Exception.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

class TCustomFFmpegOpt;
struct TOptionsContext;

// The engine's one exception class: conditions that no result code can carry back.
class FFmpegException : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// ---- Option rows -----------------------------------------------------------------------------

enum : uint32_t {
    ofHasArg = 0x1,
    ofBool = 0x2,
    ofExpert = 0x4,
    ofString = 0x8,
    ofVideo = 0x10,
    ofAudio = 0x20,
    ofInt = 0x80,
    ofFloat = 0x100,
    ofSubtitle = 0x200,
    ofInt64 = 0x400,
    ofExit = 0x800,
    ofData = 0x1000,
    ofPerFile = 0x2000,
    ofOffset = 0x4000,
    ofSpec = 0x8000,
    ofTime = 0x10000,
    ofDouble = 0x20000,
};

// One per-stream option value: the stream specifier (text after the option name's first ":",
// empty matches every stream) and the value.
template <typename T> struct TSpecifierOpt {
    std::string Specifier;
    T Value{};
};
template <typename T> using TSpecifierList = std::vector<TSpecifierOpt<T>>;

// Where a row's value is stored, typed by the storage itself.
using TOptionSlot = std::variant<std::monostate, int32_t*, int64_t*, float*, double*, std::string*,
                                 TSpecifierList<int32_t>*, TSpecifierList<int64_t>*,
                                 TSpecifierList<double>*, TSpecifierList<std::string>*>;

// Finds a row's storage: a field of the task object, or of the file's record (context) for the
// per-file and per-stream rows, which are only written with a record.
using TOptionLocate = TOptionSlot (*)(TCustomFFmpegOpt& task, TOptionsContext* context);
// An option handler: answers 0 or a negative library error code, leaving the detail in the
// option-error text. context is the file's record for per-file rows, nullptr for the others.
using TOptionHandler = int (*)(TCustomFFmpegOpt& task, TOptionsContext* context,
                               const std::string& name, const std::string& arg);

// The values a numeric row accepts where the value's use needs a bound (an integer it is
// turned into, a divisor, timestamps it is added to). Time rows give it in microseconds.
struct TValueRange {
    double Min;
    double Max;
};

// Times that timestamps can hold with room for the sums the engine makes of them (a start
// plus a duration, an offset minus a start): 10^18 microseconds, about 31700 years, either way.
inline constexpr TValueRange kTimeRange{-1e18, 1e18};

struct TOptionDef {
    const char* Name;
    uint32_t Flags;
    TOptionLocate Locate;   // for value rows
    TOptionHandler Handler; // for handler rows
    const char* Help;
    const char* ArgName;
    const TValueRange* Range = nullptr; // numeric value rows: what is accepted; none: any number
};

// "The value for \"name\" was \"arg\" which is not within min - max", the bounds in seconds
// when the range is one of microseconds and arg a text in seconds.
std::string OutOfRangeText(const std::string& name, const std::string& arg,
                           const TValueRange& range, bool inSeconds);

// ---- The option-error text (one per thread) ----------------------------------------------------

const std::string& OptionErrorText();
void SetOptionErrorText(std::string text);
void ClearOptionErrorText();
// Adds a line, after a CR LF when the text is not empty.
void AppendOptionErrorText(const std::string& line);

// ---- Generic option mechanics ----------------------------------------------------------------

// One parsed option of a group: its row, the name as written (specifier included) and value.
struct TParsedOption {
    const TOptionDef* Def;
    std::string Name;
    std::string Value;
};

// A library option of an option string and where it stood: the number of the group's table
// options before it.
struct TLibraryOptionPlace {
    std::string Name;
    size_t Place;
};

// A group of parsed options and the library option dictionaries that belong to it.
struct TOptionGroup {
    std::vector<TParsedOption> Options;
    TAVDict CodecOpts;
    TAVDict FormatOpts;
    TSwsContextPtr SwsOpts; // a scaler context that only holds scaler options
    TAVDict SwrOpts;
    // The library options the split put into the dictionaries, in the string's order, and
    // while the group is applied, the index in Options of the option being written.
    std::vector<TLibraryOptionPlace> LibraryOptions;
    size_t Applying = 0;

    // Whether the string sets the library option name after the option being written.
    bool SetLaterInString(std::string_view name) const;
    void Clear();
};

// The first row whose name equals the part of name before its first ":"; nullptr when none.
const TOptionDef* FindOptionDef(std::span<const TOptionDef> table, std::string_view name);

// Writes arg to the row's target by the row's kind (see the flags), or calls its handler.
// Answers 0 or the handler's negative result; malformed numbers, floating-point values that are
// no finite number and numbers outside the row's range raise FFmpegException.
int WriteOptionValue(TCustomFFmpegOpt& task, TOptionsContext* context, const TOptionDef& def,
                     const std::string& name, const std::string& arg);

// Finds and writes one option ("no" + a Boolean row's name writes 0). Answers the number of
// arguments used (0 or 1) or a negative code.
int ParseOneOption(TCustomFFmpegOpt& task, TOptionsContext* context, const std::string& name,
                   const std::string* arg, std::span<const TOptionDef> table);

// Writes every option of the group in order; stops at the first negative result.
int ApplyOptionGroup(TCustomFFmpegOpt& task, TOptionsContext* context, TOptionGroup& group,
                     const std::string& groupName);

// The index of the argument that is the option optionName, or -1.
int LocateOption(const std::vector<std::string>& args, std::span<const TOptionDef> table,
                 std::string_view optionName);

// Applies -loglevel (or -v) ahead of everything else, when present.
void ParseLogLevelEarly(const std::vector<std::string>& args, std::span<const TOptionDef> table);

// Sets the logger's level from a level name or a library level number; -22 otherwise.
int SetLogLevelText(const std::string& name, const std::string& arg);

// The library's "option not found" code.
constexpr int kOptionNotFound = AVERROR_OPTION_NOT_FOUND;

// The holder of library option dictionaries and of the two groups of a file's options.
class TFFOptions {
public:
    TFFOptions();
    ~TFFOptions();
    TFFOptions(const TFFOptions&) = delete;
    TFFOptions& operator=(const TFFOptions&) = delete;

    // Sets a library option in the current dictionaries of the class that knows it (codec,
    // format, scaler, resampler). Answers 0, a negative library code, or kOptionNotFound.
    int SetLibraryOption(const std::string& name, const std::string& arg);

    // Splits args into the global group and the file group; unknown options are tried as
    // library options with the next argument. Answers 0 or a negative code.
    int SplitOptions(const std::vector<std::string>& args, bool failOnError,
                     const std::string& groupName, std::span<const TOptionDef> table);

    // Init frees the current dictionaries and makes a fresh scaler option context; Reset also
    // clears both groups; Uninit frees everything.
    void Init();
    void Reset();
    void Uninit();

    int ScalerFlags = SWS_BICUBIC;
    TSwsContextPtr CurrentSwsOpts;
    TAVDict CurrentSwrOpts;
    TAVDict CurrentFormatOpts;
    TAVDict CurrentCodecOpts;
    TOptionGroup GlobalGroup;
    TOptionGroup FileGroup;
};

// ---- Errors, times and small helpers ----------------------------------------------------------

// "Video", "Audio", "Data", "Subtitle", "Attachment" or "Unknown".
std::string MediaTypeName(int mediaType);

// A time ("date" mode) or duration text as microseconds; raises FFmpegException
// "Invalid %s specification for \"%s\": \"%s\"" on malformed text.
int64_t ParseTimeValue(const std::string& contextName, const std::string& text, bool isDuration);

// Reads a whole file and appends a zero byte (counted in the size). 0, -1, -5, -12 or EOF code.
int ReadFileToBuffer(const std::string& fileName, std::vector<uint8_t>& buffer);

// The codec options of dict that apply to stream st with the given codec (or the default
// encoder/decoder of codecId); an empty dictionary when none applies or a specifier is bad.
TAVDict FilterCodecOptions(const AVDictionary* dict, AVCodecID codecId, AVFormatContext* context,
                           AVStream* st, const AVCodec* codec);

// One FilterCodecOptions result per stream of the context (empty for a file without streams).
std::vector<TAVDict> SetupFindStreamInfoOpts(AVFormatContext* context,
                                             const AVDictionary* codecOpts);

// 1 when st matches spec, 0 when not, a negative code for a malformed specifier.
int MatchStreamSpecifier(AVFormatContext* context, AVStream* st, const std::string& spec);

// A video track's orientation: its display matrix (AV_PKT_DATA_DISPLAYMATRIX stream side data),
// nine values in the libraries' layout that tell a player how to turn or mirror the stored
// pixels.
using TDisplayMatrix = std::array<int32_t, 9>;

// The display matrix of st, when it has one of the proper size.
std::optional<TDisplayMatrix> StreamDisplayMatrix(const AVStream* st);
// Gives st the matrix unless it has one already; without memory the stream goes without.
void GiveDisplayMatrix(AVStream* st, const TDisplayMatrix& matrix);
// Gives st the matrix in place of the one it has; without memory it keeps what it had.
void SetDisplayMatrix(AVStream* st, const TDisplayMatrix& matrix);

// The base time-zone text: "UTC" or "UTC%s%.2d:%.2d" with the sign of (UTC - local time).
std::string TimeZoneText();
// Seconds since 1970-01-01 UTC as a local date-time (days since 1899-12-30, base bias only).
double UnixToLocalDateTime(int64_t seconds);
// A date-time (days since 1899-12-30) as "yyyy-mm-dd hh:nn:ss".
std::string DateTimeText(double dateTime);

constexpr uint32_t MakeTag(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}

} // namespace engine
