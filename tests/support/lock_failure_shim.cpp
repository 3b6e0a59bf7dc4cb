// Preloaded into a test's child process to make the file system behave as some do.
//
// VANTREL_TEST_LOCKS makes flock() fail: "nfs" as a network file system that emulates flock
// with byte-range locks (an exclusive lock needs a descriptor open for writing, which a
// directory never is: EBADF), "none" as one that gives no lock at all (ENOLCK). Any other value
// leaves flock alone.
//
// VANTREL_TEST_HIDE_OPEN set makes unlink() and unlinkat() of a file that this process still
// has open rename it to a hidden ".fuse_hidden…" name in its folder instead, as FUSE does (and
// NFS with ".nfs…"), so that the folder cannot be removed while the file is there.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int flock(int fd, int operation) {
    const char* mode = std::getenv("VANTREL_TEST_LOCKS");
    if (mode && std::strcmp(mode, "none") == 0) {
        errno = ENOLCK;
        return -1;
    }
    if (mode && std::strcmp(mode, "nfs") == 0 && (operation & LOCK_EX) != 0 &&
        (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    using Flock = int (*)(int, int);
    static const auto next = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    return next(fd, operation);
}

namespace {

// True when a descriptor of this process refers to the file Status describes.
bool OpenHere(const struct stat& status) {
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (!descriptors)
        return false;
    bool open = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        struct stat other {};
        if (entry->d_name[0] != '.' && ::fstat(std::atoi(entry->d_name), &other) == 0 &&
            other.st_dev == status.st_dev && other.st_ino == status.st_ino)
            open = true;
    }
    ::closedir(descriptors);
    return open;
}

// Renames Path (in Folder) to a hidden name beside it when it is a file this process has open;
// answers whether it did.
bool Hidden(int folder, const char* path) {
    struct stat status {};
    if (!std::getenv("VANTREL_TEST_HIDE_OPEN") ||
        ::fstatat(folder, path, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        !OpenHere(status))
        return false;
    const std::string name = path;
    const size_t slash = name.rfind('/');
    char hidden[64];
    std::snprintf(hidden, sizeof hidden, ".fuse_hidden%016llx",
                  static_cast<unsigned long long>(status.st_ino));
    const std::string target =
        (slash == std::string::npos ? "" : name.substr(0, slash + 1)) + hidden;
    return ::renameat(folder, path, folder, target.c_str()) == 0;
}

} // namespace

extern "C" int unlinkat(int folder, const char* path, int flags) {
    if ((flags & AT_REMOVEDIR) == 0 && Hidden(folder, path))
        return 0;
    using Unlinkat = int (*)(int, const char*, int);
    static const auto next = reinterpret_cast<Unlinkat>(::dlsym(RTLD_NEXT, "unlinkat"));
    return next(folder, path, flags);
}

extern "C" int unlink(const char* path) {
    if (Hidden(AT_FDCWD, path))
        return 0;
    using Unlink = int (*)(const char*);
    static const auto next = reinterpret_cast<Unlink>(::dlsym(RTLD_NEXT, "unlink"));
    return next(path);
}

// VANTREL_TEST_EUID set makes getuid() and geteuid() answer that user id, so that what the real
// user owns counts as another user's (both, since Qt refuses to run where they differ).
namespace {

using UserCall = uid_t (*)();

uid_t User(const char* call) {
    if (const char* user = std::getenv("VANTREL_TEST_EUID"))
        return static_cast<uid_t>(std::strtoul(user, nullptr, 10));
    return reinterpret_cast<UserCall>(::dlsym(RTLD_NEXT, call))();
}

} // namespace

extern "C" uid_t geteuid() {
    return User("geteuid");
}

extern "C" uid_t getuid() {
    return User("getuid");
}
