#include "platform/rtl/FileUtils.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "platform/rtl/Exception.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

bool ProcessIsRunning(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Removes the work folders of processes that are gone; a name that is not a process id is
// left alone.
void RemoveStaleFolders(const fs::path& root, pid_t self) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
            name.size() > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid != self && !ProcessIsRunning(pid)) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}

// Owns this process's work folder and removes it at normal exit. A forked copy of the process
// that ends through exit() runs this destructor too; the folder is its parent's, so it stays.
class WorkFolderOwner {
public:
    WorkFolderOwner() : fOwner(::getpid()) {
        const pid_t self = fOwner;
        const fs::path root = WorkRoot();
        std::error_code error;
        fs::create_directories(root, error);
        if (error)
            throw Exception("Cannot create the work folder " + root.string() + ": " +
                            error.message());
        RemoveStaleFolders(root, self);
        fPath = root / std::to_string(self);
        fs::create_directories(fPath, error);
        if (error)
            throw Exception("Cannot create the work folder " + fPath.string() + ": " +
                            error.message());
    }
    ~WorkFolderOwner() {
        if (::getpid() != fOwner)
            return;
        std::error_code ignored;
        fs::remove_all(fPath, ignored);
    }
    std::string Path() const { return fPath.string() + "/"; }

private:
    pid_t fOwner;
    fs::path fPath;
};

} // namespace

bool FileExists(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return fs::exists(status) && !fs::is_directory(status);
}

bool DeleteFile(const std::string& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error || fs::is_directory(status))
        return false;
    return fs::remove(path, error);
}

std::string ProgramFolder() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return "./";
    return exe.parent_path().string() + "/";
}

std::string WorkRoot() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return (fs::path(cache) / "vantrel").string();
    if (const char* home = std::getenv("HOME"); home && *home)
        return (fs::path(home) / ".cache" / "vantrel").string();
    return (fs::temp_directory_path() / "vantrel").string();
}

std::string WorkFolder() {
    static WorkFolderOwner owner;
    return owner.Path();
}

std::string WorkFile(std::string_view name) {
    while (!name.empty() && (name.front() == '\\' || name.front() == '/'))
        name.remove_prefix(1);
    return WorkFolder() + std::string(name);
}

} // namespace platform
