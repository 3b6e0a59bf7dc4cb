#include "platform/rtl/FileUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/rtl/Exception.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Attempts at a work folder of one's own before giving up.
constexpr int kFolderAttempts = 100;

bool ProcessIsRunning(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A work folder's name: the process id, "-" and six letters or digits.
bool IsWorkFolderName(const std::string& name) {
    const size_t dash = name.find('-');
    if (dash == std::string::npos || name.size() - dash - 1 != 6 ||
        !AllDigits(name.substr(0, dash)))
        return false;
    return std::all_of(name.begin() + std::ptrdiff_t(dash) + 1, name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Removes Folder unless a running copy holds its lock. The lock is held while the folder goes:
// a copy that has just made the folder takes the lock before it uses the folder and then finds
// it gone.
void RemoveUnlessHeld(const fs::path& folder) {
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return;
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    ::close(handle);
}

// Removes the work folders no running copy holds. A folder named by a process id alone was made
// by an earlier version of the program, which held no lock: it goes when that process is no
// longer running. Other names are left alone.
void RemoveStaleFolders(const fs::path& root) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        if (IsWorkFolderName(name)) {
            RemoveUnlessHeld(entry.path());
        } else if (AllDigits(name) && name.size() <= 9 &&
                   !ProcessIsRunning(static_cast<pid_t>(std::stol(name)))) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}

// Owns this process's work folder and removes it at normal exit. The folder is named after the
// process id and a suffix that makes it unique: process ids repeat across PID namespaces (two
// copies in containers are both pid 1) that may share one cache folder. The owner holds a lock
// on the folder for the whole run; the system drops it when the process ends, however it ends,
// so the next run removes a killed run's folder rather than using it. A forked copy of the
// process shares the lock, and when it ends through exit() it runs this destructor too; the
// folder is its parent's, so it stays.
class WorkFolderOwner {
public:
    WorkFolderOwner() : fOwner(::getpid()) {
        const fs::path root = WorkRoot();
        std::error_code error;
        fs::create_directories(root, error);
        if (error)
            throw Exception("Cannot create the work folder " + root.string() + ": " +
                            error.message());
        RemoveStaleFolders(root);
        for (int attempt = 0; attempt < kFolderAttempts && fHandle < 0; ++attempt)
            MakeFolder(root);
        if (fHandle < 0)
            throw Exception("Cannot create the work folder in " + root.string() + ": " +
                            std::strerror(errno));
    }
    ~WorkFolderOwner() {
        if (::getpid() != fOwner)
            return;
        std::error_code ignored;
        fs::remove_all(fPath, ignored);
        ::close(fHandle);
    }
    std::string Path() const { return fPath.string() + "/"; }

private:
    // Makes a new folder and takes its lock; the folder is kept when it is still there then.
    void MakeFolder(const fs::path& root) {
        std::string path = (root / (std::to_string(fOwner) + "-XXXXXX")).string();
        if (!::mkdtemp(path.data()))
            return;
        const int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat status {};
        if (handle >= 0 && ::flock(handle, LOCK_EX) == 0 && ::fstat(handle, &status) == 0 &&
            status.st_nlink > 0) {
            fHandle = handle;
            fPath = path;
        } else if (handle >= 0) {
            ::close(handle);
        }
    }

    pid_t fOwner;
    int fHandle = -1;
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
