#include "app/p_jobs.h"

#include "platform/gui/Dialogs.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Round.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <unistd.h>

namespace app {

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

TJobTarget::TJobTarget(std::string target)
    : fTarget(std::move(target)), fTemporary(TemporaryTargetName(fTarget, ::getpid())) {}

TJobTarget::~TJobTarget() {
    if (!fSettled)
        Discard();
}

bool TJobTarget::Commit(std::string& error) {
    fSettled = true;
    if (!platform::FileExists(fTemporary)) {
        error = "the job wrote no file.";
        return false;
    }
    std::error_code code;
    std::filesystem::rename(fTemporary, fTarget, code);
    if (!code)
        return true;
    error = code.message();
    platform::DeleteFile(fTemporary);
    return false;
}

void TJobTarget::Discard() {
    fSettled = true;
    platform::DeleteFile(fTemporary);
}

std::string TJobTarget::ForUser(std::string text) const {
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
    return int(std::clamp<int64_t>(platform::Round(percent), 0, 100));
}

int JobPercent(const std::vector<int>& taskprogress) {
    if (taskprogress.empty())
        return 0;
    const double sum = std::accumulate(taskprogress.begin(), taskprogress.end(), 0.0);
    return int(platform::Round(sum / double(taskprogress.size())));
}

} // namespace app
