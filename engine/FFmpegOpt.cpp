/*
 * Turns a file's option string and preset text into settings of its context, the task and the
 * library dictionaries, and decides when a blocked read or write is given up. ParseOptions splits
 * the string, then applies the task-wide options, the presets and the file's own options, in that
 * order. A preset line ends either in the option table or in the library dictionaries. Failures
 * travel as negative library codes while their details gather in a shared error text, and
 * FailOnOptionError decides whether they count. The option table must be built before parsing,
 * which looks options up in it.
 */
#include "engine/FFmpegOpt.h"

#include "engine/MyUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace engine {

using platform::Format;

TOptionsContext::TOptionsContext(TFFOptions& holder) : Holder(holder), Group(&holder.FileGroup) {
    Holder.Reset();
}

TOptionsContext::~TOptionsContext() {
    Holder.Uninit();
}

// The answer points into the context's own list, so it must not be used after that list changes or
// the context is gone. The match is exact: "v:0" is not found for "v".
const std::string* CodecNameForType(const TOptionsContext& context, const char* type) {
    const std::string* name = nullptr;
    for (const TSpecifierOpt<std::string>& pair : context.CodecNames) {
        if (pair.Specifier == type)
            name = &pair.Value;
    }
    return name;
}

TCustomFFmpegOpt::TCustomFFmpegOpt() {
    // The pointer passes through the library as void*, so the callbacks must cast it back to this
    // same class, not to a derived one.
    InputInterruptCallback = {&FFInputInterruptCallback, this};
    OutputInterruptCallback = {&FFOutputInterruptCallback, this};
}

TCustomFFmpegOpt::~TCustomFFmpegOpt() = default;

void TCustomFFmpegOpt::BuildOptionTable() {
    if (fOptionTable.empty())
        fOptionTable = BuildTable();
}

void TCustomFFmpegOpt::Log(TLogLevel level, const std::string& text) const {
    FFLoggerInstance()->Log(const_cast<TCustomFFmpegOpt*>(this), level, text);
}

void TCustomFFmpegOpt::RaiseError(const std::string& message) {
    LastErrMsg = message;
    Log(llFatal, message);
    throw FFmpegException(message);
}

void TCustomFFmpegOpt::CheckOptionsUsed(const AVDictionary* dict) {
    // An empty key with this flag matches any entry, so the answer is the first one left; only
    // that one is named in the message.
    const AVDictionaryEntry* entry = FFAVUtil.av_dict_get(dict, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    if (!entry)
        return;
    const std::string text = Format("Option %s not found.", entry->key);
    if (FailOnOptionError)
        RaiseError(text);
    LastErrMsg = text;
}

void TCustomFFmpegOpt::AbortCodecExperimental() {
    RaiseError("abort codec experimental");
}

// ---- Parsing a file's options ----------------------------------------------------------------

int TCustomFFmpegOpt::ParseOptions(TOptionsContext& context, const std::string& options,
                                   const std::string& kind, const std::string& presets) {
    // Text left by an earlier parse would otherwise end up in this file's LastErrMsg.
    ClearOptionErrorText();
    int result = 0;
    if (!options.empty()) {
        Log(llInfo, Format("ParseOptions for %s: %s", kind, options));
        const std::vector<std::string> args = SplitCommandLine(options);
        // Applied before the split, so that a log level given anywhere in the string already
        // governs the messages of the split itself.
        ParseLogLevelEarly(args, fOptionTable);
        ClearOptionErrorText();
        result = Options.SplitOptions(args, FailOnOptionError, kind, fOptionTable);
        if (result >= 0 && !Options.GlobalGroup.Options.empty())
            result = ApplyOptionGroup(*this, nullptr, Options.GlobalGroup, "global");
        if (result >= 0)
            result = ParsePresets(context, presets, kind);
        // Comes after the presets, so the handlers of the string's own options run last.
        if (result >= 0 && !Options.FileGroup.Options.empty())
            result = ApplyOptionGroup(*this, &context, Options.FileGroup, kind);
    } else {
        result = ParsePresets(context, presets, kind);
    }
    if (result >= 0)
        return 0;

    const std::string description = FFErrorText("", result);
    Log(llFatal, description);
    // In the tolerant mode the failure is only logged: the caller sees success, and what was
    // applied before it stays applied.
    if (!FailOnOptionError)
        return 0;
    LastErrMsg = OptionErrorText().empty() ? description : OptionErrorText() + "\r\n" + description;
    return result;
}

namespace {

std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The search goes on behind the inserted text, so replacing LF by CR LF does not find its own LF
// again. from must not be empty, or the loop would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The lines of a text whose line breaks may be CR LF, LF or CR.
std::vector<std::string> SplitLines(std::string text) {
    // CR LF must go first; otherwise its CR would become a second line break.
    ReplaceAll(text, "\r\n", "\n");
    ReplaceAll(text, "\r", "\n");
    std::vector<std::string> lines;
    size_t start = 0;
    // The comparison includes the end of the text, so "a\n" gives "a" and an empty line, and an
    // empty text gives one empty line.
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace

std::string BaseFileName(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

int TCustomFFmpegOpt::ParsePresets(TOptionsContext& context, const std::string& presets,
                                   const std::string& kind) {
    if (presets.empty())
        return 0;
    std::string shown = presets;
    // Brought to LF first, so that an existing CR LF does not turn into CR CR LF in the log.
    ReplaceAll(shown, "\r\n", "\n");
    ReplaceAll(shown, "\r", "\n");
    ReplaceAll(shown, "\n", "\r\n");
    Log(llInfo, Format("ParsePresets for %s:%s%s", kind, "\r\n", shown));

    std::string text = Trim(presets);
    ReplaceAll(text, "\r\n", "\n");
    ReplaceAll(text, "\r", "\n");
    // The literal text "<CRLF>" also counts as a line break, so a preset without real breaks can
    // hold several lines.
    ReplaceAll(text, "<CRLF>", "\n");
    for (const std::string& line : SplitLines(text)) {
        // The first failing line ends the parse; the lines before it stay applied.
        const int result = ApplyPresetLine(context, line, "");
        if (result < 0)
            return result;
    }
    return 0;
}

int TCustomFFmpegOpt::ApplyPresetLine(TOptionsContext& context, const std::string& rawLine,
                                      const std::string& source) {
    const std::string line = Trim(rawLine);
    if (line.empty() || line[0] == '#')
        return 0;
    const std::string prefix = source.empty() ? "" : source + ": ";
    // Only the first "=" separates, so a value may hold more of them: "x264opts=keyint=50" gives
    // the key "x264opts" and the value "keyint=50".
    const size_t equals = line.find('=');
    const std::string key = equals == std::string::npos ? line : line.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
    if (key.empty() || value.empty()) {
        const std::string text = prefix + Format("Invalid syntax: \"%s\"", line);
        Log(llError, text);
        if (!FailOnOptionError)
            return 0;
        SetOptionErrorText(text);
        return AVERROR(EINVAL);
    }
    Log(llDebug, Format("Applying preset %s with argument %s.\n", key, value));
    ClearOptionErrorText();

    static constexpr struct {
        const char* Key;
        const char* Option;
    } kCodecKeys[] = {
        {"acodec", "codec:a"}, {"vcodec", "codec:v"}, {"scodec", "codec:s"}, {"dcodec", "codec:d"}};
    const std::string lowerKey = platform::LowerCase(key);
    // 1 means that no codec key matched. ApplyOption answers 0 or a negative code, so a positive
    // result after the loop sends the pair to the library options.
    int result = 1;
    for (const auto& codecKey : kCodecKeys) {
        if (lowerKey == codecKey.Key)
            result = ApplyOption(&context, codecKey.Option, value);
    }
    if (result > 0)
        result = SetFileLibraryOption(*context.Group, key, value);
    if (result < 0) {
        const std::string text =
            (source.empty() ? "" : BaseFileName(source) + ": ") +
            Format("Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"", line, key,
                   value);
        Log(llError, text);
        // Without FailOnOptionError the line is logged and skipped, and the next one still gets
        // its turn.
        if (FailOnOptionError) {
            AppendOptionErrorText(text);
            return result;
        }
    }
    return 0;
}

int TCustomFFmpegOpt::SetFileLibraryOption(TOptionGroup& group, const std::string& name,
                                           const std::string& arg) {
    // The library option goes to empty scratch dictionaries first, so that only its own entries
    // are merged into the file's, replacing same-named ones.
    TAVDict savedCodec = std::move(Options.CurrentCodecOpts);
    TAVDict savedFormat = std::move(Options.CurrentFormatOpts);
    TAVDict savedSwr = std::move(Options.CurrentSwrOpts);
    const int result = Options.SetLibraryOption(name, arg);
    if (result >= 0) {
        // Flags of 0 let a new entry overwrite one of the same name.
        FFAVUtil.av_dict_copy(group.CodecOpts.Addr(), Options.CurrentCodecOpts.Get(), 0);
        FFAVUtil.av_dict_copy(group.FormatOpts.Addr(), Options.CurrentFormatOpts.Get(), 0);
    }
    // The saved dictionaries go back on failure too, so a refused option leaves nothing behind in
    // the holder.
    Options.CurrentCodecOpts = std::move(savedCodec);
    Options.CurrentFormatOpts = std::move(savedFormat);
    Options.CurrentSwrOpts = std::move(savedSwr);
    return result;
}

int TCustomFFmpegOpt::ApplyOption(TOptionsContext* context, const std::string& name,
                                  const std::string& arg) {
    const int result = ParseOneOption(*this, context, name, &arg, fOptionTable);
    // Positive answers become 0, because ApplyPresetLine reads a positive result as "not handled
    // yet".
    return result < 0 ? result : 0;
}

// ---- I/O interrupts --------------------------------------------------------------------------

int TCustomFFmpegOpt::IoInterrupted(const std::atomic<int64_t>& startTime, int32_t timeout,
                                    const char* action, bool stopAborts) {
    // Answering 1 makes the library abort the blocked call, 0 lets it go on. The stop is looked at
    // first, so it works even without a time limit.
    if (StopRequested && stopAborts) {
        Log(llInfo, "reading/writing broken");
        return 1;
    }
    const int64_t start = startTime.load();
    if (start == INT64_MAX || timeout <= 0)
        return 0;
    // The clock runs in microseconds and the limit is in milliseconds: 30000 becomes 30000000.
    // Widening before the multiplication keeps limits above about 2147483 from overflowing.
    if (FFAVUtil.av_gettime() - start > int64_t(timeout) * 1000) {
        // A start time of 0 makes the elapsed time the whole clock value, far beyond usual limits,
        // so the call is aborted at once and logged as canceled.
        Log(llInfo,
            Format(start != 0 ? "connecting/%s timeout" : "connecting/%s canceled", action));
        IoTimedOut = true;
        return 1;
    }
    return 0;
}

int TCustomFFmpegOpt::FFInputInterruptCallback(void* opaque) {
    auto* task = static_cast<TCustomFFmpegOpt*>(opaque);
    return task->IoInterrupted(task->InputIoStartTime, task->ReadTimeout, "reading", true);
}

int TCustomFFmpegOpt::FFOutputInterruptCallback(void* opaque) {
    auto* task = static_cast<TCustomFFmpegOpt*>(opaque);
    // Once WritesIgnoreStop is set, only the time limit can abort a write.
    return task->IoInterrupted(task->OutputIoStartTime, task->WriteTimeout, "writing",
                               !task->WritesIgnoreStop);
}

} // namespace engine
