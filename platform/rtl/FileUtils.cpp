#include "platform/rtl/FileUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

#include "platform/rtl/Exception.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// The file in each work folder whose lock its owner holds for the whole run, and which names
// the owner (see OwnerRecord).
constexpr const char* kLockFile = ".lock";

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

std::string FirstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The time a process started, in clock ticks since boot, as the system writes it; empty when
// the process is not running or cannot be read.
std::string StartTime(pid_t pid) {
    const std::string stat = FirstLine("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may hold spaces; the start time is the 20th field after it.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 0; i < 20; ++i)
        fields >> field;
    return fields ? field : std::string();
}

// What a process is known by on this machine, for as long as the machine runs: the boot, the
// PID namespace, the process id there and the start time. Empty when any part cannot be read.
std::string ProcessIdentity(pid_t pid) {
    const std::string boot = FirstLine("/proc/sys/kernel/random/boot_id");
    std::error_code error;
    const std::string pidNamespace = fs::read_symlink("/proc/self/ns/pid", error).string();
    const std::string start = StartTime(pid);
    if (boot.empty() || pidNamespace.empty() || start.empty())
        return {};
    return boot + " " + pidNamespace + " " + std::to_string(pid) + " " + start;
}

// The lock file's one line, written by the owner once it has tried its lock: "1" when it holds
// the lock, "0" when no lock could be taken, then the owner's identity (ProcessIdentity).
struct OwnerRecord {
    bool HeldLock = false;
    std::string Boot, PidNamespace, Start;
    pid_t Pid = 0;

    static OwnerRecord Read(int handle) {
        char text[256] = {};
        const ssize_t length = ::pread(handle, text, sizeof text - 1, 0);
        std::istringstream fields(std::string(text, size_t(std::max<ssize_t>(length, 0))));
        std::string held;
        OwnerRecord record;
        fields >> held >> record.Boot >> record.PidNamespace >> record.Pid >> record.Start;
        record.HeldLock = held == "1";
        if (!fields)
            record.Start.clear();
        return record;
    }

    // True only when the owner is known to have ended: it ran in this boot and this PID
    // namespace, and no process of its id runs there now, or one that started at another time.
    bool OwnerEnded() const {
        if (Start.empty() || Pid <= 0 ||
            ProcessIdentity(::getpid()).rfind(Boot + " " + PidNamespace + " ", 0) != 0)
            return false;
        if (!ProcessIsRunning(Pid))
            return true;
        const std::string start = StartTime(Pid);
        return !start.empty() && start != Start;
    }
};

// Removes a work folder, its lock file last: a removal cut short leaves a folder that the
// next run can still judge by its lock.
void RemoveFolder(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        std::error_code ignored;
        if (entries->path().filename() != kLockFile)
            fs::remove_all(entries->path(), ignored);
    }
    ::unlink((folder / kLockFile).c_str());
    ::rmdir(folder.c_str());
}

// Removes Folder when its owner has ended, and leaves it whenever that is not certain. A lock
// another process holds means a running copy (or a child it forked) uses it. A lock this
// process takes means the owner ended when the owner had held it; the lock is kept while the
// folder goes. An owner that could take no lock, or a lock that cannot be tried here, leaves
// it to the owner's identity. A folder without a readable lock file is being made, or is not
// one of ours.
void RemoveIfEnded(const fs::path& folder) {
    const int handle = ::open((folder / kLockFile).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return;
    const bool locked = ::flock(handle, LOCK_EX | LOCK_NB) == 0;
    if (locked || errno != EWOULDBLOCK) {
        const OwnerRecord owner = OwnerRecord::Read(handle);
        if ((locked && owner.HeldLock) || owner.OwnerEnded())
            RemoveFolder(folder);
    }
    ::close(handle);
}

// Removes the work folders of copies that have ended. A folder named by a process id alone was
// made by an earlier version of the program, which held no lock: it goes when that process is
// no longer running. Other names are left alone.
void RemoveStaleFolders(const fs::path& root) {
    std::error_code error;
    fs::directory_iterator entries(root, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (IsWorkFolderName(name)) {
            RemoveIfEnded(entries->path());
        } else if (AllDigits(name) && name.size() <= 9 &&
                   !ProcessIsRunning(static_cast<pid_t>(std::stol(name)))) {
            std::error_code ignored;
            fs::remove_all(entries->path(), ignored);
        }
    }
}

// The root of the work folders, and whether the folders above it may be made: those of the
// user's cache folder may, a temporary folder that is missing is the system's to make.
struct Root {
    fs::path Path;
    bool MakeParents;
};

Root WorkRootFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return {fs::path(cache) / "vantrel", true};
    if (const char* home = std::getenv("HOME"); home && *home)
        return {fs::path(home) / ".cache" / "vantrel", true};
    const char* temp = std::getenv("TMPDIR");
    return {fs::path(temp && *temp ? temp : "/tmp") / "vantrel", false};
}

[[noreturn]] void CannotMake(const std::string& folder, int error) {
    throw Exception("Cannot create the work folder " + folder + ": " + std::strerror(error));
}

// Owns this process's work folder and removes it at normal exit. The folder is named after the
// process id and a suffix that makes it unique: process ids repeat across PID namespaces (two
// copies in containers are both pid 1) that may share one cache folder. The owner holds a lock
// on the folder's lock file for the whole run; the system drops it when the process ends,
// however it ends, so the next run removes a killed run's folder rather than using it. The lock
// is on a file open for writing, which network file systems lock too (a directory they cannot);
// where no lock can be had at all the folder is still made and used, and other runs remove it
// only once they know its owner has ended (RemoveIfEnded). A forked copy of the process shares
// the lock, and when it ends through exit() it runs this destructor too; the folder is its
// parent's, so it stays.
//
// One attempt is made per construction: a failure leaves nothing behind and is reported, and
// the next use of the folder tries again.
class WorkFolderOwner {
public:
    WorkFolderOwner() : fOwner(::getpid()) {
        const Root root = WorkRootFolder();
        std::error_code error;
        if (root.MakeParents)
            fs::create_directories(root.Path, error);
        else
            fs::create_directory(root.Path, error);
        if (error)
            CannotMake(root.Path.string(), error.value());
        RemoveStaleFolders(root.Path);
        MakeFolder(root.Path);
    }
    ~WorkFolderOwner() {
        if (::getpid() != fOwner)
            return;
        RemoveFolder(fPath);
        ::close(fHandle);
        ::close(fFolderHandle);
    }
    std::string Path() const { return fPath.string() + "/"; }

private:
    // Makes a new folder and its lock file, takes the lock where the file system gives one and
    // records the owner in the file.
    void MakeFolder(const fs::path& root) {
        const std::string pattern = (root / (std::to_string(fOwner) + "-XXXXXX")).string();
        std::string path = pattern;
        if (!::mkdtemp(path.data()))
            CannotMake(pattern, errno);
        // Earlier versions judged a folder by a lock on the folder itself and remove one whose
        // lock they can take: it is held too, where the file system gives it, so that a copy of
        // such a version running beside this one leaves the folder alone.
        fFolderHandle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fFolderHandle >= 0)
            ::flock(fFolderHandle, LOCK_EX | LOCK_NB);
        const std::string lockFile = path + "/" + kLockFile;
        const int handle = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (handle < 0) {
            const int error = errno;
            ::rmdir(path.c_str());
            ::close(fFolderHandle);
            CannotMake(path, error);
        }
        const bool held = ::flock(handle, LOCK_EX) == 0;
        const std::string record = (held ? "1 " : "0 ") + ProcessIdentity(fOwner) + "\n";
        // A record that cannot be written leaves the folder to this process alone.
        [[maybe_unused]] const ssize_t written = ::write(handle, record.data(), record.size());
        fHandle = handle;
        fPath = path;
    }

    pid_t fOwner;
    int fHandle = -1;
    int fFolderHandle = -1;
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
    return WorkRootFolder().Path.string();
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
