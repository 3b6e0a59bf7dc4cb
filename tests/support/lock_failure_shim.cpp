// Preloaded into a test's child process to make flock() fail as some file systems do, chosen by
// VANTREL_TEST_LOCKS: "nfs" as a network file system that emulates flock with byte-range locks
// (an exclusive lock needs a descriptor open for writing, which a directory never is: EBADF),
// "none" as one that gives no lock at all (ENOLCK). Any other value leaves flock alone.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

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
