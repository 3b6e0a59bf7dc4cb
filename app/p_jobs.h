#pragma once

// What the program's engine jobs share outside the windows that run them (the main window's
// prepare, mux and cut jobs and the audio conversion windows): where a job writes its target,
// how its progress adds up and how its failure is shown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
struct TProgressInfo;
}

namespace app {

// The name a job writes under before its target is complete: a hidden file in the target's
// folder whose name carries the process id and ends in the target's extension, so that the
// engine chooses the same container for it ("/out/new.mp4" gives "/out/.new~1234.mp4").
std::string TemporaryTargetName(std::string_view target, int64_t processId);

// What a job's output must hold to be taken: a frame or a sample of any kind, or a picture
// (a mux of the user's video with a new sound that comes out without the video is no result).
enum class TJobContent { AnyMedia, Picture };

// A job's output. The engine writes Temporary(); Commit moves it over the target when the job
// ended well, Discard removes it otherwise, so a failed or cancelled job never leaves a
// half-written file in place of one the user had. The destructor discards what was neither
// committed nor discarded. GUI thread.
class TJobTarget {
public:
    explicit TJobTarget(std::string target, TJobContent content = TJobContent::AnyMedia);
    ~TJobTarget();
    TJobTarget(const TJobTarget&) = delete;
    TJobTarget& operator=(const TJobTarget&) = delete;

    const std::string& Target() const { return fTarget; }
    const std::string& Temporary() const { return fTemporary; }

    // The engine's progress reports of the job writing Temporary(). Its final report (FileIndex
    // -1) tells whether the job reached a frame or a time.
    void Reported(const engine::TProgressInfo& info);
    // Renames the temporary file over the target. False, with the reason in `error`, when the
    // job wrote no file, wrote one that holds no frame and no sample, or none of the pictures
    // the content asks for, or the rename fails; the temporary file is removed then and the
    // target is left as it was. An output counts as empty when it is an empty file or media
    // without a packet, and also when it cannot be read back while the final report told no
    // frame and no time.
    bool Commit(std::string& error);
    // Removes the temporary file, when there is one.
    void Discard();
    // An engine's message with every mention of the temporary file replaced by the target:
    // the user knows only the name they chose.
    std::string ForUser(std::string text) const;

private:
    std::string fTarget;
    std::string fTemporary;
    TJobContent fContent;
    bool fSettled = false;
    bool fReportedNothing = false; // the final report told no frame and no time
};

// Whether a media file reads back with a picture: a packet of a video stream.
bool HoldsPicture(const std::string& file);
// Why a job whose video gave no picture did not write target.
std::string NoPictureRefusal(const std::string& target);

// The percent of one task from a progress report: round(current * 100 / total), kept within
// 0 to 100; none while the total duration is unknown (0 or below), so such a task keeps the
// percent it had.
std::optional<int> TaskPercent(int64_t currentDuration, int64_t totalDuration);

// A job's refusal or failure: a message box with the text, the caption "Error" and the error
// icon. GUI thread.
void ShowJobError(const std::string& text);

// The job's percent: the rounded average of its tasks' percents; 0 without tasks.
int JobPercent(const std::vector<int>& taskprogress);

} // namespace app
