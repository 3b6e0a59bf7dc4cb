/*
 * Reserves a hidden name in the target's folder for the job to write to. Commit renames that file
 * over the target, while Discard unlinks it. Both set fDone, after which neither call nor the
 * destructor touches the disk.
 */
#include "app/p_targetfile.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

[[noreturn]] void CannotWrite(const std::string& target) {
    throw platform::Exception(
        platform::Format("Cannot write \"%s\": %s", target, std::strerror(errno)));
}

} // namespace

TTargetFile::TTargetFile(const std::string& target) : fTarget(target) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path path(target);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    const std::string ext = platform::ExtractFileExt(target);
    const std::string stem =
        path.filename().string().substr(0, path.filename().string().size() - ext.size());
    for (;;) {
        // With pid 1234, "/v/clip.mp4" gives "/v/.clip.1234-1.part.mp4"; the pid separates
        // processes, the counter separates objects and retries.
        fPath = platform::Format("%s/.%s.%d-%u.part%s", folder, stem, static_cast<int>(::getpid()),
                                 ++counter, ext);
        const int fd = ::open(fPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        if (errno != EEXIST)
            CannotWrite(target);
    }
}

TTargetFile::~TTargetFile() {
    Discard();
}

void TTargetFile::Commit() {
    if (fDone)
        return;
    struct stat existing;
    // Comes before the rename, while fPath still names the file; 07777 drops the file type bits.
    if (::stat(fTarget.c_str(), &existing) == 0)
        ::chmod(fPath.c_str(), existing.st_mode & 07777);
    if (::rename(fPath.c_str(), fTarget.c_str()) != 0) {
        // The unlink in Discard may overwrite errno, which CannotWrite still needs.
        const int error = errno;
        Discard();
        errno = error;
        CannotWrite(fTarget);
    }
    fDone = true;
}

void TTargetFile::Discard() {
    if (!fDone)
        ::unlink(fPath.c_str());
    fDone = true;
}

} // namespace app
