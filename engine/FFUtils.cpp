/*
 * Turns textual options into stored values, handler calls and library option dictionaries.
 * ParseOneOption writes an option at once, while SplitOptions only sorts arguments into a global
 * and a file group that ApplyOptionGroup writes later; both paths end in WriteOptionValue. During
 * a split, names that no table row knows go to SetLibraryOption, which collects them in the
 * Current members until the finished split moves them into the file group. Init or Reset has to
 * run before a split, since scaler options need a live context to be set on. Failure details
 * travel in a per-thread text beside the negative result codes.
 */
#include "engine/FFUtils.h"

#include "engine/FFLog.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace engine {

using platform::Format;

// Applying goes back to 0 together with the lists, because SetLaterInString compares it with
// places counted in the old Options.
void TOptionGroup::Clear() {
    Options.clear();
    CodecOpts.Reset();
    FormatOpts.Reset();
    SwsOpts.reset();
    SwrOpts.Reset();
    LibraryOptions.clear();
    Applying = 0;
}

// A library option with Place p stood just before Options[p], so it comes after the option being
// written exactly when p is greater than Applying. For table options A and B with a library option
// between them, Place is 1: the answer is true while A (index 0) is written and false while B
// (index 1) is. Names are compared whole, specifier included.
bool TOptionGroup::SetLaterInString(std::string_view name) const {
    return std::any_of(LibraryOptions.begin(), LibraryOptions.end(),
                       [&](const TLibraryOptionPlace& option) {
                           return option.Place > Applying && option.Name == name;
                       });
}

// ---- The option-error text -------------------------------------------------------------------

namespace {
thread_local std::string tOptionErrorText;
} // namespace

// The reference is to the calling thread's live text, so a later set, append or clear on that
// thread changes what the caller sees; copy it to keep it.
const std::string& OptionErrorText() {
    return tOptionErrorText;
}

void SetOptionErrorText(std::string text) {
    tOptionErrorText = std::move(text);
}

void ClearOptionErrorText() {
    tOptionErrorText.clear();
}

void AppendOptionErrorText(const std::string& line) {
    if (!tOptionErrorText.empty())
        tOptionErrorText += "\r\n";
    tOptionErrorText += line;
}

// ---- Values by kind --------------------------------------------------------------------------

std::string OutOfRangeText(const std::string& name, const std::string& arg,
                           const TValueRange& range, bool inSeconds) {
    // Time bounds are held in microseconds but the user typed seconds, so they are scaled back for
    // the message: a bound of 1e18 is shown as 1e+12.
    const double unit = inSeconds ? AV_TIME_BASE : 1;
    return Format("The value for \"%s\" was \"%s\" which is not within %.10g - %.10g", name, arg,
                  range.Min / unit, range.Max / unit);
}

namespace {

using TOptionValue = std::variant<int32_t, int64_t, float, double, std::string>;

void CheckRange(const TOptionDef& def, const std::string& name, const std::string& arg,
                double value) {
    // Both bounds are allowed values. The negated form also rejects a NaN, which compares false
    // with either bound.
    if (def.Range && !(value >= def.Range->Min && value <= def.Range->Max))
        throw FFmpegException(OutOfRangeText(name, arg, *def.Range, def.Flags & ofTime));
}

// A whole-text number in the C notation, whatever the process locale.
template <typename T> bool TextToNumber(const std::string& text, T& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars takes a minus sign but no plus sign, so "+5" has to lose its plus first. A
    // lone "+" leaves nothing and is refused below.
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    // Parsing has to reach the end of the text: "12x" stops at the x and fails, as does
    // "3000000000" for an int32_t, which is reported as out of range.
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
}

// A number of the row's kind; a floating-point value must be a finite number, and every value
// must lie within the row's range.
template <typename T>
T ConvertNumber(const TOptionDef& def, const std::string& name, const std::string& arg,
                const char* kindWord) {
    T value{};
    bool valid = TextToNumber(arg, value);
    // std::from_chars accepts "inf" and "nan" for floating-point types, so those are turned down
    // here and also for rows that have no Range.
    if constexpr (std::is_floating_point_v<T>)
        valid = valid && std::isfinite(value);
    if (!valid)
        throw FFmpegException(
            Format("Expected %s for \"%s\" but found \"%s\"", kindWord, name, arg));
    CheckRange(def, name, arg, static_cast<double>(value));
    return value;
}

// The first matching flag decides, and the type returned must be the one the row's slot stores, or
// StoreOptionValue refuses it. Boolean rows share the int32_t path, so their "0" and "1" are
// ordinary numbers. A row with none of the tested flags is converted as a double.
TOptionValue ConvertOptionValue(const TOptionDef& def, const std::string& name,
                                const std::string& arg) {
    if (def.Flags & ofString)
        return arg;
    if (def.Flags & (ofBool | ofInt))
        return ConvertNumber<int32_t>(def, name, arg, "integer");
    if (def.Flags & ofInt64)
        return ConvertNumber<int64_t>(def, name, arg, "int64");
    if (def.Flags & ofTime) {
        // The result is in microseconds, the unit in which Range is given for time rows, so it is
        // checked without scaling.
        const int64_t microseconds = ParseTimeValue(name, arg, true);
        CheckRange(def, name, arg, static_cast<double>(microseconds));
        return microseconds;
    }
    if (def.Flags & ofFloat)
        return ConvertNumber<float>(def, name, arg, "float");
    return ConvertNumber<double>(def, name, arg, "double");
}

// Joins several lambdas into one callable object, so that std::visit can choose among them by the
// type the slot holds.
template <class... Ts> struct TOverloaded : Ts... { using Ts::operator()...; };
// Clang 14 (the fuzzing compiler) does not deduce aggregate bases without it.
template <class... Ts> TOverloaded(Ts...) -> TOverloaded<Ts...>;

// Stores value in the slot the row located; false when the storage does not fit the row's
// kind, which is a fault of the option table.
bool StoreOptionValue(const TOptionSlot& slot, const std::string& specifier, TOptionValue& value) {
    // Both generic lambdas fit a pointer to a specifier list, but the second is more specialised
    // and wins. No numeric conversion takes place: an int64_t value meeting an int32_t field makes
    // get_if return null, and the answer is false. A list grows by one entry per write, whereas a
    // plain field keeps only the last value. A successful store moves out of value.
    return std::visit(TOverloaded{
                          [](std::monostate) { return false; },
                          [&]<typename T>(T* target) {
                              T* converted = std::get_if<T>(&value);
                              if (converted)
                                  *target = std::move(*converted);
                              return converted != nullptr;
                          },
                          [&]<typename T>(TSpecifierList<T>* list) {
                              T* converted = std::get_if<T>(&value);
                              if (converted)
                                  list->push_back({specifier, std::move(*converted)});
                              return converted != nullptr;
                          },
                      },
                      slot);
}

void LogText(TLogLevel level, const std::string& text) {
    FFLoggerInstance()->Log(nullptr, level, text);
}

} // namespace

// Value rows report bad input by throwing, handler rows by a negative result, so callers must be
// ready for both. Locate takes precedence when a row has both pointers, and a row with neither is
// accepted without effect.
int WriteOptionValue(TCustomFFmpegOpt& task, TOptionsContext* context, const TOptionDef& def,
                     const std::string& name, const std::string& arg) {
    if (def.Locate) {
        // Storage for these rows lives in the file's record, so reaching this point without one is
        // a mistake in the calling code, not bad user input.
        const bool perFile = def.Flags & (ofOffset | ofSpec);
        if (perFile && !context)
            throw FFmpegException("never occur");
        // Only the first colon splits the name: "b:v:0" gives the specifier "v:0", and a plain "b"
        // gives an empty one.
        const size_t colon = name.find(':');
        const std::string specifier = colon == std::string::npos ? "" : name.substr(colon + 1);
        // Conversion comes before Locate, so a malformed or out-of-range value throws before the
        // target is touched.
        TOptionValue value = ConvertOptionValue(def, name, arg);
        if (!StoreOptionValue(def.Locate(task, context), specifier, value))
            throw FFmpegException("never occur");
        return 0;
    }
    if (!def.Handler)
        return 0;
    // Emptied first so that after a failure the text holds just this handler's detail, followed by
    // the general line appended below, and nothing left by an earlier option.
    ClearOptionErrorText();
    const int result = def.Handler(task, context, name, arg);
    if (result < 0) {
        const std::string text = Format("Failed to set value \"%s\" for option \"%s\"", arg, name);
        AppendOptionErrorText(text);
        LogText(llError, text + "\n");
    }
    return result;
}

// Without a colon, find gives npos and substr keeps the whole name. Rows with a null Name are
// passed over and do not end the search. The result points into table, which must outlive its
// users.
const TOptionDef* FindOptionDef(std::span<const TOptionDef> table, std::string_view name) {
    const std::string_view stripped = name.substr(0, name.find(':'));
    for (const TOptionDef& def : table) {
        if (def.Name && stripped == def.Name)
            return &def;
    }
    return nullptr;
}

int ParseOneOption(TCustomFFmpegOpt& task, TOptionsContext* context, const std::string& name,
                   const std::string* arg, std::span<const TOptionDef> table) {
    std::string value = arg ? *arg : std::string();
    bool hasValue = arg != nullptr;
    const TOptionDef* def = FindOptionDef(table, name);
    // The full name is looked up first, so a row whose own name begins with "no" is found as
    // itself and not read as a negation.
    if (!def && name.starts_with("no")) {
        def = FindOptionDef(table, std::string_view(name).substr(2));
        if (def && (def->Flags & ofBool)) {
            value = "0";
            hasValue = true;
        }
    } else if (def && (def->Flags & ofBool)) {
        // A Boolean row named directly is always written as 1; an argument passed along with it is
        // ignored.
        value = "1";
        hasValue = true;
    }
    // A row called "default" catches unknown names. WriteOptionValue still receives the name as
    // written, so that row's handler can tell which option was meant.
    if (!def)
        def = FindOptionDef(table, "default");
    if (!def) {
        SetOptionErrorText(Format("Unrecognized option \"%s\"", name));
        LogText(llError, OptionErrorText() + "\n");
        return AVERROR(EINVAL);
    }
    if ((def->Flags & ofHasArg) && !hasValue) {
        SetOptionErrorText(Format("Missing argument for option \"%s\"", name));
        LogText(llError, OptionErrorText() + "\n");
        return AVERROR(EINVAL);
    }
    const int result = WriteOptionValue(task, context, *def, name, value);
    if (result < 0)
        return result;
    // The count follows the row's flag, not whether arg was passed, so the caller knows if it
    // should step over the next argument.
    return (def->Flags & ofHasArg) ? 1 : 0;
}

int ApplyOptionGroup(TCustomFFmpegOpt& task, TOptionsContext* context, TOptionGroup& group,
                     const std::string& groupName) {
    LogText(llDebug, Format("Parsing a group of options: %s.\n", groupName));
    // The index lives in the group so that code called for an option can ask SetLaterInString
    // about it. After an error it stays on the failing option. The loop holds a reference into
    // Options, so handlers must not add to or remove from that list.
    for (group.Applying = 0; group.Applying < group.Options.size(); ++group.Applying) {
        const TParsedOption& option = group.Options[group.Applying];
        LogText(llDebug, Format("Applying option %s (%s) with argument %s.\n", option.Name,
                                option.Def->Help, option.Value));
        const int result = WriteOptionValue(task, context, *option.Def, option.Name, option.Value);
        if (result < 0)
            return result;
    }
    LogText(llDebug, "Successfully parsed a group of options.\n");
    return 0;
}

int LocateOption(const std::vector<std::string>& args, std::span<const TOptionDef> table,
                 std::string_view optionName) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (!args[i].starts_with('-'))
            continue;
        const std::string_view name = std::string_view(args[i]).substr(1);
        const TOptionDef* def = FindOptionDef(table, name);
        if (!def && name.starts_with("no"))
            def = FindOptionDef(table, name.substr(2));
        // A known option is compared by its row's name, so a specifier or a "no" prefix does not
        // hide it; an unknown one is compared by its raw text.
        if ((def && optionName == def->Name) || (!def && name == optionName))
            return static_cast<int>(i);
        // Steps over the option's argument so that a value that looks like an option is not
        // mistaken for one: if "-i" takes an argument, the "-v" in "-i -v" is its value.
        if (def && (def->Flags & ofHasArg))
            ++i;
    }
    return -1;
}

void ParseLogLevelEarly(const std::vector<std::string>& args, std::span<const TOptionDef> table) {
    int index = LocateOption(args, table, "loglevel");
    if (index < 0)
        index = LocateOption(args, table, "v");
    // A level option standing last has no value and is ignored here. The result of SetLogLevelText
    // is dropped, so a bad level shows up only in the log and the error text.
    if (index >= 0 && static_cast<size_t>(index) + 1 < args.size())
        SetLogLevelText("loglevel", args[index + 1]);
}

int SetLogLevelText(const std::string& /*name*/, const std::string& arg) {
    static constexpr struct {
        const char* Name;
        int Level;
    } kLevels[] = {{"quiet", AV_LOG_QUIET},     {"panic", AV_LOG_PANIC},
                   {"fatal", AV_LOG_FATAL},     {"error", AV_LOG_ERROR},
                   {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
                   {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG}};
    for (const auto& level : kLevels) {
        if (arg == level.Name) {
            FFLoggerInstance()->SetLogLevel(AvLevelToLogLevel(level.Level));
            return 0;
        }
    }
    char* end = nullptr;
    const long number = std::strtol(arg.c_str(), &end, 10);
    // strtol also leaves end at the terminator for an empty text, hence the separate check.
    // "32abc" stops at the a and is refused.
    if (!arg.empty() && *end == 0) {
        FFLoggerInstance()->SetLogLevel(AvLevelToLogLevel(static_cast<int>(number)));
        return 0;
    }
    std::string text = Format("Invalid loglevel \"%s\". Possible levels are numbers or:\r\n", arg);
    for (const auto& level : kLevels)
        text += Format("\"%s\"\r\n", level.Name);
    SetOptionErrorText(text);
    // The error text separates its lines with CR LF, while the log gets the same text with bare
    // line feeds.
    std::string logged;
    for (char c : text) {
        if (c != '\r')
            logged += c;
    }
    LogText(llError, logged);
    return AVERROR(EINVAL);
}

// ---- TFFOptions ------------------------------------------------------------------------------

TFFOptions::TFFOptions() = default;

TFFOptions::~TFFOptions() = default;

namespace {

// Dictionary flags of a library option: flags-type options accumulate.
int DictFlags(const AVOption* option) {
    // Appending joins texts without a separator, so "+a" followed by "+b" for the same key becomes
    // "+a+b"; other types replace the earlier value.
    return option && option->type == AV_OPT_TYPE_FLAGS ? AV_DICT_APPEND : 0;
}

// The fake-object flag lets av_opt_find treat the address of a class pointer as an object, so no
// real context is needed for the lookup.
const AVOption* FindClassOption(const AVClass* cls, const char* name, int searchFlags) {
    return FFAVUtil.av_opt_find(&cls, name, nullptr, 0, searchFlags | AV_OPT_SEARCH_FAKE_OBJ);
}

} // namespace

int TFFOptions::SetLibraryOption(const std::string& name, const std::string& arg) {
    // This does not end the call: the name is still looked up as a library option below.
    if (name == "debug" || name == "fdebug")
        FFLoggerInstance()->SetLogLevel(llDebug);

    // The specifier is removed for the codec lookup only. The dictionary key keeps it, because
    // FilterCodecOptions later uses it to choose streams.
    const std::string stripped = name.substr(0, name.find(':'));
    bool consumed = false;

    const AVClass* codecClass = FFAVCodec.avcodec_get_class();
    const AVOption* option = FindClassOption(codecClass, stripped.c_str(), AV_OPT_SEARCH_CHILDREN);
    // Allows a media letter in front of a codec option, so "ab" is tried as "b". It is still
    // stored as "ab", and FilterCodecOptions removes the letter for streams of that type.
    if (!option && (name[0] == 'v' || name[0] == 'a' || name[0] == 's'))
        option = FindClassOption(codecClass, stripped.c_str() + 1, 0);
    if (option) {
        FFAVUtil.av_dict_set(CurrentCodecOpts.Addr(), name.c_str(), arg.c_str(), DictFlags(option));
        consumed = true;
    }

    // Runs even when the codec class took the option, so a name known to both lands in both
    // dictionaries. The scaler and resampler are asked only if neither did.
    option = FindClassOption(FFAVFormat.avformat_get_class(), name.c_str(), AV_OPT_SEARCH_CHILDREN);
    if (option) {
        FFAVUtil.av_dict_set(CurrentFormatOpts.Addr(), name.c_str(), arg.c_str(),
                             DictFlags(option));
        if (consumed)
            LogText(llVerbose, Format("Routing %s to codec and muxer layer\n", name));
        consumed = true;
    }

    const auto setFailed = [&](int result) {
        SetOptionErrorText(Format("Error setting option \"%s\"", name));
        LogText(llError, OptionErrorText() + "\n");
        return result;
    };

    if (!consumed && FindClassOption(FFSwScale.sws_get_class(), name.c_str(), 0)) {
        // The context is null before Init, after Uninit, or when the library could not create it.
        if (!CurrentSwsOpts)
            return setFailed(AVERROR(ENOMEM));
        const int result = FFAVUtil.av_opt_set(CurrentSwsOpts.get(), name.c_str(), arg.c_str(), 0);
        if (result < 0)
            return setFailed(result);
        consumed = true;
    }

    if (!consumed) {
        option = FindClassOption(FFSwResample.swr_get_class(), name.c_str(), 0);
        if (option) {
            // A dictionary accepts any text, so the value is first tried on a throwaway context; a
            // bad one then fails here and not when the dictionary is used.
            SwrContext* probe = FFSwResample.swr_alloc();
            const int result = FFAVUtil.av_opt_set(probe, name.c_str(), arg.c_str(), 0);
            FFSwResample.swr_free(&probe);
            if (result < 0)
                return setFailed(result);
            FFAVUtil.av_dict_set(CurrentSwrOpts.Addr(), name.c_str(), arg.c_str(),
                                 DictFlags(option));
            consumed = true;
        }
    }
    return consumed ? 0 : kOptionNotFound;
}

// Nothing is written to option targets here. The groups keep pointers to rows, so table must
// outlive them. An early error return leaves what was collected so far in place until Reset.
int TFFOptions::SplitOptions(const std::vector<std::string>& args, bool failOnError,
                             const std::string& /*groupName*/, std::span<const TOptionDef> table) {
    LogText(llDebug, "Parsing the options.\n");
    size_t i = 0;
    while (i < args.size()) {
        const std::string& arg = args[i];
        LogText(llDebug, Format("Reading option \"%s\" ... ", arg));
        // A lone "-" is not an option and is handled as a stray argument below.
        if (arg.size() > 1 && arg[0] == '-') {
            const std::string name = arg.substr(1);
            const bool hasNext = i + 1 < args.size();
            if (const TOptionDef* def = FindOptionDef(table, name)) {
                // Rows that take no argument are recorded with "1", which a Boolean row later
                // stores as true.
                std::string value = "1";
                if (def->Flags & ofHasArg) {
                    if (!hasNext) {
                        LogText(llError, Format("Missing argument for option \"%s\".\n", name));
                        return AVERROR(EINVAL);
                    }
                    value = args[++i];
                }
                // A row with none of these three flags is global and is applied without a file
                // record.
                const bool global = !(def->Flags & (ofPerFile | ofOffset | ofSpec));
                LogText(llDebug, Format("matched as option \"%s\" (%s) with argument \"%s\".\n",
                                        def->Name, def->Help, value));
                (global ? GlobalGroup : FileGroup).Options.push_back({def, name, std::move(value)});
                ++i;
                continue;
            }
            if (hasNext) {
                const int result = SetLibraryOption(name, args[i + 1]);
                if (result >= 0) {
                    // The current size is the number of file options already seen, which is the
                    // Place that SetLaterInString relies on; global options do not count.
                    FileGroup.LibraryOptions.push_back({name, FileGroup.Options.size()});
                    LogText(llDebug, Format("matched as AVOption \"%s\" with argument \"%s\".\n",
                                            name, args[i + 1]));
                    i += 2;
                    continue;
                }
                // A library option that exists but refuses its value ends the split even when
                // failOnError is false; only an unknown name goes on to the next attempt.
                if (result != kOptionNotFound) {
                    LogText(llError, Format("Error parsing option \"%s\" with argument \"%s\".\n",
                                            name, args[i + 1]));
                    return result;
                }
            }
            // Tried last here, after the library options, so a library option whose name begins
            // with "no" is preferred when an argument follows.
            if (name.starts_with("no")) {
                const TOptionDef* def = FindOptionDef(table, std::string_view(name).substr(2));
                if (def && (def->Flags & ofBool)) {
                    LogText(llDebug, Format("matched as option \"%s\" (%s) with argument 0.\n",
                                            def->Name, def->Help));
                    const bool global = !(def->Flags & (ofPerFile | ofOffset | ofSpec));
                    (global ? GlobalGroup : FileGroup).Options.push_back({def, name, "0"});
                    ++i;
                    continue;
                }
            }
            LogText(llError, Format("Unrecognized option \"%s\".\n", name));
            if (failOnError)
                return kOptionNotFound;
            // Only the name is skipped, so a value after an unknown option is read next as an
            // argument of its own.
            ++i;
            continue;
        }
        if (failOnError) {
            SetOptionErrorText(arg.empty() ? std::string("Failed to parse options")
                                           : "Failed to parse options on " + arg);
            LogText(llError, OptionErrorText() + "\n");
            return AVERROR(EINVAL);
        }
        LogText(llError,
                arg.empty()
                    ? std::string("Invalid option found while parsing options, ignore\n")
                    : Format("Invalid option %s found while parsing options, ignore\n", arg));
        ++i;
    }

    // The library options collected while splitting belong to the file.
    assert(FileGroup.CodecOpts.Empty() && FileGroup.FormatOpts.Empty() &&
           FileGroup.SwrOpts.Empty() && !FileGroup.SwsOpts);
    // Ownership moves to the file group, whose dictionaries must be empty beforehand; call Reset
    // before splitting again with the same object. Init then replaces the scaler context that was
    // moved away.
    FileGroup.CodecOpts = std::move(CurrentCodecOpts);
    FileGroup.FormatOpts = std::move(CurrentFormatOpts);
    FileGroup.SwsOpts = std::move(CurrentSwsOpts);
    FileGroup.SwrOpts = std::move(CurrentSwrOpts);
    Init();
    LogText(llDebug, "Finished parsing the options.\n");
    return 0;
}

// ScalerFlags is read when the context is made, so a change to it takes effect at the next Init.
// The groups are left alone, which lets SplitOptions call this after filling them.
void TFFOptions::Init() {
    CurrentCodecOpts.Reset();
    CurrentFormatOpts.Reset();
    CurrentSwrOpts.Reset();
    // A small scaler context that only holds the scaler options of the file.
    CurrentSwsOpts.reset(FFSwScale.sws_getContext(16, 16, AVPixelFormat(0), 16, 16,
                                                  AVPixelFormat(0), ScalerFlags, nullptr, nullptr,
                                                  nullptr));
}

void TFFOptions::Reset() {
    Uninit();
    Init();
}

// Afterwards there is no scaler context, so setting a scaler option fails with ENOMEM until Init
// or Reset runs.
void TFFOptions::Uninit() {
    FileGroup.Clear();
    GlobalGroup.Clear();
    CurrentCodecOpts.Reset();
    CurrentFormatOpts.Reset();
    CurrentSwrOpts.Reset();
    CurrentSwsOpts.reset();
}

} // namespace engine
