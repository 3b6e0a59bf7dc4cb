#include "platform/rtl/FileUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/rtl/Exception.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// The file in each work folder whose lock its owner holds for the whole run, and which names
// the owner (see OwnerRecord).
constexpr const char* kLockFile = ".lock";
// Appended to a work folder's name while it is being removed: no run judges such a folder as a
// live one's, and earlier versions, which know only the plain names, leave it alone.
constexpr std::string_view kEndingSuffix = ".ending";

// An open descriptor, closed when this goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int handle) : fHandle(handle) {}
    Descriptor(Descriptor&& other) noexcept : fHandle(std::exchange(other.fHandle, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fHandle, other.fHandle);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }

    int Get() const { return fHandle; }
    bool Valid() const { return fHandle >= 0; }
    void Close() {
        if (fHandle >= 0)
            ::close(fHandle);
        fHandle = -1;
    }

private:
    int fHandle = -1;
};

// The folder Name in the folder Parent holds; invalid when it is missing, no folder or a
// symbolic link.
Descriptor OpenFolderAt(int parent, const char* name) {
    return Descriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in a folder, "." and ".." left out; false when it cannot be listed.
bool ListEntries(int folder, std::vector<std::string>& names) {
    // A descriptor of its own, which the listing takes and closes.
    const int handle = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = handle >= 0 ? ::fdopendir(handle) : nullptr;
    if (!listing) {
        if (handle >= 0)
            ::close(handle);
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    const bool listed = errno == 0;
    ::closedir(listing);
    return listed;
}

bool RemoveEntry(int folder, const std::string& name);

// Removes what a folder holds but the entry named Keep, without following links: a link is
// removed itself, never what it points to, and a folder is entered only through a descriptor
// opened without following one. Answers whether all of it went.
bool RemoveEntries(int folder, std::string_view keep = {}) {
    std::vector<std::string> names;
    if (!ListEntries(folder, names))
        return false;
    bool removed = true;
    for (const std::string& name : names)
        if (name != keep)
            removed = RemoveEntry(folder, name) && removed;
    return removed;
}

// Removes the entry Name of a folder and all it holds (see RemoveEntries); one already gone
// counts as removed.
bool RemoveEntry(int folder, const std::string& name) {
    // The system refuses to unlink a folder (EISDIR) whatever the file system.
    if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR)
        return false;
    const Descriptor inner = OpenFolderAt(folder, name.c_str());
    return inner.Valid() && RemoveEntries(inner.Get()) &&
           (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

bool ProcessIsRunning(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A work folder's name: the process id, "-" and six letters or digits.
bool IsWorkFolderName(std::string_view name) {
    const size_t dash = name.find('-');
    if (dash == std::string::npos || name.size() - dash - 1 != 6 ||
        !AllDigits(name.substr(0, dash)))
        return false;
    return std::all_of(name.begin() + std::ptrdiff_t(dash) + 1, name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// A work folder's name, or one whose removal was begun.
bool IsWorkOrEndingFolderName(std::string_view name) {
    if (name.size() > kEndingSuffix.size() &&
        name.substr(name.size() - kEndingSuffix.size()) == kEndingSuffix)
        name.remove_suffix(kEndingSuffix.size());
    return IsWorkFolderName(name);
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

// The machine across its boots: its machine id and its host name, which a copy of the system
// cloned to another machine with the same id does not share when both run beside each other.
// Empty when either is missing.
std::string MachineName() {
    std::string id = FirstLine("/etc/machine-id");
    if (id.empty())
        id = FirstLine("/var/lib/dbus/machine-id");
    char host[256] = {};
    if (id.empty() || ::gethostname(host, sizeof host - 1) != 0 || !*host)
        return {};
    return id + "@" + host;
}

// What a process is known by: the boot, the PID namespace, the process id there and the start
// time, for as long as the machine runs; then the machine, across its boots.
struct Identity {
    std::string Boot, PidNamespace, Start, Machine;
    pid_t Pid = 0;

    // The identity of Pid on this machine, in this process's PID namespace; Boot is empty when
    // any of its first four parts cannot be read.
    static Identity Of(pid_t pid) {
        Identity identity;
        std::error_code error;
        identity.Boot = FirstLine("/proc/sys/kernel/random/boot_id");
        identity.PidNamespace = fs::read_symlink("/proc/self/ns/pid", error).string();
        identity.Pid = pid;
        identity.Start = StartTime(pid);
        identity.Machine = MachineName();
        if (identity.PidNamespace.empty() || identity.Start.empty())
            identity.Boot.clear();
        return identity;
    }
};

// The lock file's one line, written by the folder's owner once it has tried its lock: "1" when
// it holds the lock, "0" when no lock could be taken, then its identity: boot, PID namespace,
// process id, start time and machine (Identity; records of earlier versions end before the
// machine).
struct OwnerRecord {
    bool HeldLock = false;
    Identity Owner;

    // The record of this process, self, holding the lock or not.
    static std::string Line(const Identity& self, bool held) {
        if (self.Boot.empty())
            return held ? "1\n" : "0\n";
        return (held ? "1 " : "0 ") + self.Boot + " " + self.PidNamespace + " " +
               std::to_string(self.Pid) + " " + self.Start + " " + self.Machine + "\n";
    }

    static OwnerRecord Read(int handle) {
        char text[512] = {};
        const ssize_t length = ::pread(handle, text, sizeof text - 1, 0);
        std::istringstream fields(std::string(text, size_t(std::max<ssize_t>(length, 0))));
        std::string held;
        OwnerRecord record;
        Identity& owner = record.Owner;
        fields >> held >> owner.Boot >> owner.PidNamespace >> owner.Pid >> owner.Start;
        record.HeldLock = held == "1";
        if (!fields)
            owner.Boot.clear();
        else
            fields >> owner.Machine;
        return record;
    }

    // True only when the owner is known to have ended. In this boot: in this
    // PID namespace when no process of its id runs, or one that started at another time (a lock
    // granted here proves nothing where two mounts of one folder lock apart); in another PID
    // namespace, whose processes cannot be seen from here, when it had held the lock that
    // lockTaken says this process could now take (here is this process). A record of another boot
    // is trusted only for an earlier boot of this machine, which no process outlives: a lock
    // granted says nothing there (locks of a home shared between machines are often local to each),
    // nor can the other machine's processes be seen. Folders of other machines stay for their own
    // machine to remove after its next boot; an unreadable record stays.
    bool Ended(const Identity& here, bool lockTaken) const {
        if (Owner.Boot.empty() || here.Boot.empty())
            return false;
        if (Owner.Boot != here.Boot)
            return !Owner.Machine.empty() && Owner.Machine == here.Machine;
        if (Owner.PidNamespace != here.PidNamespace)
            return lockTaken && HeldLock;
        if (Owner.Pid <= 0)
            return false;
        if (!ProcessIsRunning(Owner.Pid))
            return true;
        const std::string start = StartTime(Owner.Pid);
        return !start.empty() && start != Owner.Start;
    }
};

// Removes the work folder Name in Root, which Folder holds open and whose lock file Lock holds
// open (and locked, where the file system gives locks). What it holds goes first, while the
// lock still keeps other runs away. The folder is then renamed to its ending name, so that no
// run takes it for a live one once the lock is released, and so that of two runs set to remove
// it only one goes on. The lock file is closed before it is removed: a file system that keeps
// a removed file that is still open under a hidden name (FUSE's ".fuse_hidden…", NFS's
// ".nfs…") would leave the folder otherwise. A run stopped on the way leaves a folder that
// the next run judges by its record as any other.
void RemoveFolder(int root, std::string name, const Descriptor& folder, Descriptor lock) {
    // Whatever was put in the folder's place is left alone, and the folder to the next run; so
    // is a folder whose files could not all be removed (no descriptor left, say).
    struct stat held {};
    struct stat named {};
    if (!RemoveEntries(folder.Get(), kLockFile) || ::fstat(folder.Get(), &held) != 0 ||
        ::fstatat(root, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return;
    if (IsWorkFolderName(name)) {
        std::string ending = name + std::string(kEndingSuffix);
        if (::renameat(root, name.c_str(), root, ending.c_str()) != 0)
            return;
        name = std::move(ending);
    }
    lock.Close();
    ::unlinkat(folder.Get(), kLockFile, 0);
    ::unlinkat(root, name.c_str(), AT_REMOVEDIR);
}

// Removes the folder Name in Root when its owner is known to have ended (see
// OwnerRecord::Ended; self is this process), and leaves it whenever that is not certain. A lock
// another process holds means a running copy (or a child it forked) uses it. A folder without a
// readable lock file is being made, or is not one of ours; an ending one without its lock file was
// left empty but for a hidden file another process still had open, and goes once it is empty.
void RemoveIfEnded(int root, const std::string& name, const Identity& self) {
    const Descriptor folder = OpenFolderAt(root, name.c_str());
    if (!folder.Valid())
        return;
    Descriptor lock(::openat(folder.Get(), kLockFile, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!lock.Valid()) {
        if (errno == ENOENT && !IsWorkFolderName(name))
            ::unlinkat(root, name.c_str(), AT_REMOVEDIR);
        return;
    }
    const bool locked = ::flock(lock.Get(), LOCK_EX | LOCK_NB) == 0;
    if ((!locked && errno == EWOULDBLOCK) || !OwnerRecord::Read(lock.Get()).Ended(self, locked))
        return;
    RemoveFolder(root, name, folder, std::move(lock));
}

// Removes the work folders of copies that have ended. A folder named by a process id alone was
// made by an earlier version of the program, which held no lock: it goes when that process is
// no longer running. Other names are left alone. self is this process.
void RemoveStaleFolders(int root, const Identity& self) {
    std::vector<std::string> names;
    ListEntries(root, names);
    for (const std::string& name : names) {
        if (IsWorkOrEndingFolderName(name)) {
            RemoveIfEnded(root, name, self);
        } else if (AllDigits(name) && name.size() <= 9 &&
                   !ProcessIsRunning(static_cast<pid_t>(std::stol(name)))) {
            struct stat entry {};
            if (::fstatat(root, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(entry.st_mode))
                RemoveEntry(root, name);
        }
    }
}

// The root of the work folders, and whether the folders above it may be made: those of the
// user's cache folder may, a temporary folder that is missing is the system's to make. In a
// temporary folder, which all users share, the root is this user's own.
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
    return {fs::path(temp && *temp ? temp : "/tmp") / ("vantrel-" + std::to_string(::geteuid())),
            false};
}

[[noreturn]] void CannotMake(const std::string& folder, const std::string& reason) {
    throw Exception("Cannot create the work folder " + folder + ": " + reason);
}

[[noreturn]] void CannotMake(const std::string& folder, int error) {
    CannotMake(folder, std::strerror(error));
}

// Makes the root where it is missing (0700, and the cache folders above it where they may be
// made) and opens it. Only a folder of this user's is used, and only once no other user can
// write it, and everything beneath it is made and removed through descriptors that follow no
// link: otherwise another user (in a shared temporary folder) could decide where the run
// writes and what it removes, by making the root first, or by putting a link in place of it or
// of a folder in it. Once the root is known to be safe, so is every path beneath it.
Descriptor OpenRoot(const Root& root) {
    const std::string path = root.Path.string();
    std::error_code error;
    if (root.MakeParents)
        fs::create_directories(root.Path.parent_path(), error);
    if (error)
        CannotMake(path, error.value());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        CannotMake(path, errno);
    Descriptor handle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.Valid()) {
        const int error = errno;
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            CannotMake(path, "it is a symbolic link");
        CannotMake(path, error);
    }
    struct stat status {};
    if (::fstat(handle.Get(), &status) != 0)
        CannotMake(path, errno);
    if (status.st_uid != ::geteuid())
        CannotMake(path, "another user owns it");
    // A root of this user's that others may write (made under a umask of 002 by an earlier
    // version) is made private before anything is made in it: only its owner could have made it
    // so, and from here on no one else can rename or put anything in it.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::fchmod(handle.Get(), 0700) != 0)
        CannotMake(path, "other users can write it");
    return handle;
}

// Six letters or digits, as mkdtemp() would choose.
std::string RandomSuffix() {
    static constexpr std::string_view kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
    std::string suffix(6, ' ');
    for (char& letter : suffix)
        letter = kLetters[pick(source)];
    return suffix;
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
        fRoot = OpenRoot(root);
        const Identity self = Identity::Of(fOwner);
        RemoveStaleFolders(fRoot.Get(), self);
        MakeFolder(root.Path.string(), self);
    }
    ~WorkFolderOwner() {
        if (::getpid() == fOwner)
            RemoveFolder(fRoot.Get(), fName, fFolder, std::move(fLock));
    }
    std::string Path() const { return fPath; }

private:
    // Makes a new folder and its lock file in the root, takes the lock where the file system
    // gives one and records the owner, self, in the file.
    void MakeFolder(const std::string& rootPath, const Identity& self) {
        const std::string prefix = std::to_string(fOwner) + "-";
        std::string name;
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            name = prefix + RandomSuffix();
            error = ::mkdirat(fRoot.Get(), name.c_str(), 0700) == 0 ? 0 : errno;
        }
        if (error != 0)
            CannotMake(rootPath + "/" + prefix + "XXXXXX", error);
        const std::string path = rootPath + "/" + name;
        fFolder = OpenFolderAt(fRoot.Get(), name.c_str());
        Descriptor lock;
        if (fFolder.Valid()) {
            // Earlier versions judged a folder by a lock on the folder itself and remove one
            // whose lock they can take: it is held too, where the file system gives it, so that
            // a copy of such a version running beside this one leaves the folder alone.
            ::flock(fFolder.Get(), LOCK_EX | LOCK_NB);
            lock = Descriptor(::openat(fFolder.Get(), kLockFile,
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        }
        if (!lock.Valid()) {
            error = errno;
            fFolder.Close();
            ::unlinkat(fRoot.Get(), name.c_str(), AT_REMOVEDIR);
            CannotMake(path, error);
        }
        const bool held = ::flock(lock.Get(), LOCK_EX) == 0;
        const std::string record = OwnerRecord::Line(self, held);
        // A record that cannot be written leaves the folder to this process alone.
        [[maybe_unused]] const ssize_t written = ::write(lock.Get(), record.data(), record.size());
        fLock = std::move(lock);
        fName = name;
        fPath = path + "/";
    }

    pid_t fOwner;
    Descriptor fRoot;
    Descriptor fFolder;
    Descriptor fLock;
    std::string fName;
    std::string fPath;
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
