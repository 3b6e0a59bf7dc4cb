// The handlers of "map", "map_channel" and "streamid": entries of the output's option record.
#include "engine/FFmpegOpt.h"

#include "platform/rtl/Format.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace engine {

using platform::Format;

namespace {

// An input file number in the C notation (decimal, "0x" hexadecimal, leading-0 octal) at the
// start of text; rest is left after it.
long ReadFileNumber(const std::string& text, const char*& rest) {
    // Base 0 picks the notation from the prefix, so "0x10" reads as 16 and "010" as 8. Text
    // without digits gives 0 and leaves rest at its start. rest points into text, so the caller's
    // string must outlive it and stay unchanged while rest is in use.
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 0);
    rest = end;
    return number;
}

// True only if the entire text is one decimal number that fits 64 bits. from_chars takes a minus
// sign but no plus sign, leading space or "0x", and the end check turns down trailing characters,
// as in "12a".
bool WholeInt(std::string_view text, int64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

} // namespace

// Handles one "map" argument: a leading '-' switches off entries added earlier, a '[' names a
// filter link, and anything else adds one entry per matching input stream. Exclusions act only on
// entries already in the list, so the order of the options matters.
int TCustomFFmpegOpt::OptMap(TOptionsContext* context, const std::string&, const std::string& arg) {
    const bool negative = arg.starts_with('-');
    std::string map = negative ? arg.substr(1) : arg;
    // Taken before the sync part is cut off, so that error messages can quote it too.
    const std::string shown = map;
    const long inputCount = static_cast<long>(InputFiles.size());

    long syncFile = -1;
    int syncStream = -1;
    const size_t comma = map.find(',');
    if (comma != std::string::npos) {
        const std::string sync = map.substr(comma + 1);
        map.resize(comma);
        const char* rest = nullptr;
        syncFile = ReadFileNumber(sync, rest);
        // The number indexes InputFiles just below, so going on relies on RaiseError not
        // returning.
        if (syncFile < 0 || syncFile >= inputCount)
            RaiseError(Format("Invalid sync file index: %d.", syncFile));
        // Steps over the separator: "1:0" leaves "0" as the stream specifier.
        if (*rest)
            ++rest;
        AVFormatContext* syncContext = InputFiles[syncFile]->Ctx.get();
        // The first matching stream becomes the sync stream; later matches are ignored.
        for (unsigned i = 0; i < syncContext->nb_streams; ++i) {
            if (MatchStreamSpecifier(syncContext, syncContext->streams[i], rest) == 1) {
                syncStream = static_cast<int>(i);
                break;
            }
        }
        if (syncStream < 0)
            RaiseError(
                Format("Sync stream specification in map %s does not match any streams.", shown));
    }

    bool touched = false;
    if (map.starts_with('[')) {
        const size_t close = map.find(']');
        if (close == std::string::npos)
            RaiseError(Format("Invalid output link label: %s.", map));
        TStreamMap entry;
        // For "[out]" close is 4, so the three characters from position 1 are kept: "out".
        entry.LinkLabel = map.substr(1, close - 1);
        context->StreamMaps.push_back(std::move(entry));
        touched = true;
    } else {
        const char* rest = nullptr;
        const long file = ReadFileNumber(map, rest);
        if (file < 0 || file >= inputCount)
            RaiseError(Format("Invalid input file index: %d.", file));
        if (*rest == ':')
            ++rest;
        AVFormatContext* input = InputFiles[file]->Ctx.get();
        if (negative) {
            for (TStreamMap& entry : context->StreamMaps) {
                // Set for each entry looked at, matching or not, so an exclusion reaches the error
                // at the end only when the list is still empty.
                touched = true;
                // The label and file tests must come first: StreamIndex is a valid index into this
                // input's streams only for an unlabelled entry of the same file. A match is marked
                // and stays in the list; AddJoinedInput skips marked entries.
                if (entry.LinkLabel.empty() && entry.FileIndex == file &&
                    MatchStreamSpecifier(input, input->streams[entry.StreamIndex], rest) > 0)
                    entry.Disabled = 1;
            }
        } else {
            for (unsigned i = 0; i < input->nb_streams; ++i) {
                if (MatchStreamSpecifier(input, input->streams[i], rest) <= 0)
                    continue;
                TStreamMap entry;
                entry.FileIndex = static_cast<int32_t>(file);
                entry.StreamIndex = static_cast<int32_t>(i);
                // Without a sync part a stream is its own sync source. With "0:1,1:0" the entry
                // reads from file 0 and syncs to the stream found in file 1.
                entry.SyncFileIndex = static_cast<int32_t>(syncFile >= 0 ? syncFile : file);
                entry.SyncStreamIndex = syncFile >= 0 ? syncStream : static_cast<int32_t>(i);
                context->StreamMaps.push_back(std::move(entry));
                touched = true;
            }
        }
    }
    if (!touched)
        RaiseError(Format("Stream map \"%s\" matches no streams.", shown));
    return 0;
}

int TCustomFFmpegOpt::OptMapChannel(TOptionsContext* context, const std::string&,
                                    const std::string& arg) {
    TAudioChannelMap entry;
    // Tries the muted form first: "-1" gives count 1 and "-1:0.1" gives count 3. An ordinary
    // "0.1.2" also gives count 1, but with channel 0, so it falls through to the second scan,
    // which overwrites the fields.
    int count = std::sscanf(arg.c_str(), "%d:%d.%d", &entry.ChannelIndex, &entry.OutputFileIndex,
                            &entry.OutputStreamIndex);
    if ((count == 1 || count == 3) && entry.ChannelIndex == -1) {
        // A muted output channel.
        entry.FileIndex = entry.StreamIndex = -1;
        // -1 in both fields records that no output stream was named.
        if (count == 1)
            entry.OutputFileIndex = entry.OutputStreamIndex = -1;
        context->AudioChannelMaps.push_back(entry);
        return 0;
    }
    count = std::sscanf(arg.c_str(), "%d.%d.%d:%d.%d", &entry.FileIndex, &entry.StreamIndex,
                        &entry.ChannelIndex, &entry.OutputFileIndex, &entry.OutputStreamIndex);
    // Three numbers name the source channel alone, five add the output file and stream. A
    // half-given output, as in "0.1.2:0", gives 4 and is refused.
    if (count != 3 && count != 5)
        RaiseError("Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]");
    if (count == 3)
        entry.OutputFileIndex = entry.OutputStreamIndex = -1;

    // The checks run from file to stream to channel because each one guards the lookup that the
    // next depends on.
    if (entry.FileIndex < 0 || entry.FileIndex >= static_cast<int32_t>(InputFiles.size()))
        RaiseError(Format("mapchan: invalid input file index: %d", entry.FileIndex));
    AVFormatContext* input = InputFiles[entry.FileIndex]->Ctx.get();
    if (entry.StreamIndex < 0 || entry.StreamIndex >= static_cast<int32_t>(input->nb_streams))
        RaiseError(Format("mapchan: invalid input file stream index #%d.%d", entry.FileIndex,
                          entry.StreamIndex));
    const AVCodecParameters* par = input->streams[entry.StreamIndex]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO)
        RaiseError(Format("mapchan: stream #%d.%d is not an audio stream.", entry.FileIndex,
                          entry.StreamIndex));
    if (entry.ChannelIndex < 0 || entry.ChannelIndex >= par->ch_layout.nb_channels)
        RaiseError(Format("mapchan: invalid audio channel #%d.%d.%d", entry.FileIndex,
                          entry.StreamIndex, entry.ChannelIndex));
    context->AudioChannelMaps.push_back(entry);
    return 0;
}

// Reports bad input by storing and logging the text and returning AVERROR(EINVAL), where the two
// map handlers call RaiseError.
int TCustomFFmpegOpt::OptStreamId(TOptionsContext* context, const std::string& name,
                                  const std::string& arg) {
    const size_t colon = arg.find(':');
    int64_t index = 0;
    int64_t value = 0;
    const std::string indexText = arg.substr(0, colon);
    const std::string valueText = colon == std::string::npos ? "" : arg.substr(colon + 1);
    const auto fail = [&](const std::string& text) {
        SetOptionErrorText(text);
        Log(llError, text);
        return AVERROR(EINVAL);
    };
    // The colon test comes first, as valueText is empty without one. "1:2:3" fails too, since the
    // split is at the first colon and "2:3" is no whole number.
    if (colon == std::string::npos || !WholeInt(indexText, index) || !WholeInt(valueText, value))
        return fail(Format("Invalid value \"%s\" for option \"%s\", required syntax is "
                           "\"index:value\"",
                           arg, name));
    const char* outOfRange = "The value for \"%s\" was \"%s\" which is not within %d - %d";
    // Parsing in 64 bits lets a value such as 5000000000 get the range message; one too large even
    // for 64 bits gets the syntax message above.
    if (index < 0 || index > 1023)
        return fail(Format(outOfRange, "streamid", indexText, 0, 1023));
    if (value < 0 || value > INT32_MAX)
        return fail(Format(outOfRange, "streamid", valueText, 0, INT32_MAX));
    // The list is indexed by stream number and only ever grows. On an empty list "5:300" makes six
    // entries, 0 to 4 holding 0 and entry 5 holding 300; a repeated index replaces the earlier
    // value.
    if (context->StreamIdMap.size() < static_cast<size_t>(index) + 1)
        context->StreamIdMap.resize(static_cast<size_t>(index) + 1, 0);
    context->StreamIdMap[static_cast<size_t>(index)] = static_cast<int32_t>(value);
    return 0;
}

} // namespace engine
