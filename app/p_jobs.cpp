/*
 * Lets a job write to a temporary file beside its target and moves the result into place at the
 * end. TJobTarget makes up the temporary name, Reported notes whether the final report showed any
 * output, and Commit examines the file with WhatWasWritten before renaming it over the target.
 * Discard, or the destructor when neither of them has run, deletes the temporary file. Separate
 * helpers turn progress into percentages.
 */
#include "app/p_jobs.h"

#include "engine/FFDecode.h"
#include "engine/FFEncode.h"
#include "engine/FFObjects.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Round.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <unistd.h>

namespace app {

// The folder is kept so that the later rename stays within one directory. For example,
// "/v/film.mp4" with process id 42 gives "/v/.film~42.mp4"; a target without a slash gets no
// folder part.
std::string TemporaryTargetName(std::string_view target, int64_t processId) {
    const size_t slash = target.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : target.substr(0, slash + 1);
    const std::string_view name =
        slash == std::string_view::npos ? target : target.substr(slash + 1);
    const std::string ext = platform::ExtractFileExt(name);
    const std::string_view stem = name.substr(0, name.size() - ext.size());
    return std::string(folder) + "." + std::string(stem) + "~" + std::to_string(processId) + ext;
}

namespace {

enum class TWritten { Media, NoPicture, NoPacket, Unreadable };

// Cover art is also stored as a video stream, marked as an attached picture, and does not count as
// a picture here.
bool IsPicture(const AVFormatContext& context, const AVPacket& packet) {
    const AVStream* stream = context.streams[packet.stream_index];
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// What a job's output holds: media with at least one packet (of a picture, when the content
// asks for one), nothing (an empty file, or a container header written around no frame and no
// sample), packets none of which is a picture, or what cannot be read back. A read error after
// the first packet tells nothing of the rest: the output counts as media then.
TWritten WhatWasWritten(const std::string& file, TJobContent content) {
    std::error_code code;
    // A failed size query sets code, so a missing file is not mistaken for an empty one.
    if (std::filesystem::file_size(file, code) == 0 && !code)
        return TWritten::NoPacket;
    try {
        engine::TFFDecoder decoder;
        if (!decoder.LoadFile(file))
            return TWritten::Unreadable;
        const engine::TPacketPtr packet(engine::FFAVCodec.av_packet_alloc());
        if (!packet)
            return TWritten::Unreadable;
        AVFormatContext* context = decoder.FormatContext();
        // The flag first holds until one packet has been passed over, which lets the end of the
        // file tell "no packet" from "packets but no picture".
        for (bool first = true;; first = false) {
            const int read = engine::FFAVFormat.av_read_frame(context, packet.get());
            if (read == AVERROR_EOF)
                return first ? TWritten::NoPacket : TWritten::NoPicture;
            if (read < 0 || content == TJobContent::AnyMedia || IsPicture(*context, *packet))
                return TWritten::Media;
            // The same packet is reused, so its data is released before the next read.
            engine::FFAVCodec.av_packet_unref(packet.get());
        }
    } catch (const std::exception&) {
        return TWritten::Unreadable;
    }
}

std::string NotWritten(const std::string& reason, const std::string& target) {
    return reason + ", so " + target + " was not written.";
}

} // namespace

bool HoldsPicture(const std::string& file) {
    return WhatWasWritten(file, TJobContent::Picture) == TWritten::Media;
}

std::string NoPictureRefusal(const std::string& target) {
    return NotWritten("the video gave no picture", target);
}

TJobTarget::TJobTarget(std::string target, TJobContent content)
    : fTarget(std::move(target)), fTemporary(TemporaryTargetName(fTarget, ::getpid())),
      fContent(content) {}

TJobTarget::~TJobTarget() {
    if (!fSettled)
        Discard();
}

bool TJobTarget::Commit(std::string& error) {
    // Settled from the start, because each path below renames the temporary file, deletes it or
    // finds none, which leaves the destructor nothing to do.
    fSettled = true;
    if (!platform::FileExists(fTemporary)) {
        error = "the job wrote no file.";
        return false;
    }
    const TWritten written = WhatWasWritten(fTemporary, fContent);
    // An unreadable file counts as empty only when the final report showed no frame and no
    // duration either; otherwise it is still moved to the target.
    const bool empty =
        written == TWritten::NoPacket || (written == TWritten::Unreadable && fReportedNothing);
    if (empty || written == TWritten::NoPicture) {
        platform::DeleteFile(fTemporary);
        error = empty ? NotWritten("nothing was encoded (no frame and no sample)", fTarget)
                      : NoPictureRefusal(fTarget);
        return false;
    }
    std::error_code code;
    // The rename replaces an existing target. If it fails, the old target stays and the new output
    // is deleted.
    std::filesystem::rename(fTemporary, fTarget, code);
    if (!code)
        return true;
    error = code.message();
    platform::DeleteFile(fTemporary);
    return false;
}

void TJobTarget::Reported(const engine::TProgressInfo& info) {
    // Only the final report, with index -1, decides this; a zero count early in the job means
    // nothing.
    if (info.FileIndex == -1)
        fReportedNothing = info.FrameNumber < 1 && info.CurrentDuration <= 0;
}

void TJobTarget::Discard() {
    fSettled = true;
    platform::DeleteFile(fTemporary);
}

std::string TJobTarget::ForUser(std::string text) const {
    // The search resumes behind the inserted target name, so replaced text is not scanned again.
    for (size_t at = text.find(fTemporary); at != std::string::npos;
         at = text.find(fTemporary, at + fTarget.size()))
        text.replace(at, fTemporary.size(), fTarget);
    return text;
}

void ShowJobError(const std::string& text) {
    platform::MessageBox(text, "Error", platform::MB_ICONERROR);
}

std::optional<int> TaskPercent(int64_t currentDuration, int64_t totalDuration) {
    if (totalDuration <= 0)
        return std::nullopt;
    const double percent = double(currentDuration) * 100 / double(totalDuration);
    // With a total of 10000, a position of 2500 gives 25, and one of 10500 gives 105, which is cut
    // to 100.
    return int(std::clamp<int64_t>(platform::Round(percent), 0, 100));
}

int JobPercent(const std::vector<int>& taskprogress) {
    if (taskprogress.empty())
        return 0;
    // Each task weighs the same whatever its length: 100, 50 and 0 give 50.
    const double sum = std::accumulate(taskprogress.begin(), taskprogress.end(), 0.0);
    return int(platform::Round(sum / double(taskprogress.size())));
}

} // namespace app
