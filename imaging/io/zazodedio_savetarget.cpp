// The target of a file save: a new file beside it, put in its place when the save worked.
#include "imaging/io/zazodedio_savetarget.h"

#include "platform/rtl/Format.h"
#include "platform/rtl/Stream.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging {

namespace {

// Links followed before giving up, as the system does.
constexpr int kMaxLinks = 40;

std::string FolderOf(const std::string& Path) {
    const size_t slash = Path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : Path.substr(0, slash);
}

// The file that Name stands for after every symbolic link on its end is followed; a link to
// nothing gives the name it points to. Sets errno and answers empty for a loop of links.
std::string FollowLinks(const std::string& Name) {
    std::string path = Name;
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0)
            return path;
        link.resize(size_t(n));
        path = link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
    errno = ELOOP;
    return {};
}

// A name in Target's folder that no file has yet, created for reading and writing (a save may
// add to a copy of the old file): "name.vantrel-" and six
// random letters or digits. Answers the handle, -1 with errno set when none can be made.
int CreateUnique(const std::string& Target, mode_t Mode, std::string& Name) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        Name = Target + ".vantrel-";
        for (int i = 0; i < 6; ++i)
            Name += kLetters[random() % (sizeof kLetters - 1)];
        const int handle = ::open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
        if (handle >= 0 || errno != EEXIST)
            return handle;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

TIESaveTarget::TIESaveTarget(const std::string& FileName, bool& Aborting) : fFileName(FileName) {
    Aborting = true;
    fTarget = FollowLinks(FileName);
    if (fTarget.empty())
        Refuse(errno);
    struct stat st {};
    if (::stat(fTarget.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            Refuse(EISDIR);
        // A pipe, socket or device would be replaced by a regular file; it is never opened,
        // so that no write to it can block or reach a device.
        if (!S_ISREG(st.st_mode))
            Refuse("Not a regular file");
        if (::faccessat(AT_FDCWD, fTarget.c_str(), W_OK, AT_EACCESS) != 0)
            Refuse(errno);
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            Refuse(EACCES);
        fReplaces = true;
        fMode = st.st_mode & 07777;
        fOwner = st.st_uid;
        fGroup = st.st_gid;
    } else if (errno != ENOENT) {
        Refuse(errno);
    }
    // A new file gets the permissions a plain create would give it (the process's mask applies).
    fHandle = CreateUnique(fTarget, fReplaces ? S_IRUSR | S_IWUSR : 0666, fTemp);
    if (fHandle < 0)
        Refuse(errno);
    if (fReplaces)
        TakeOverOldFile(fHandle);
    fStream = std::make_unique<platform::THandleStream>(fHandle);
    Aborting = false;
}

TIESaveTarget::~TIESaveTarget() {
    if (fHandle < 0)
        return;
    ::close(fHandle);
    ::unlink(fTemp.c_str());
}

platform::TStream& TIESaveTarget::Stream() {
    return *fStream;
}

void TIESaveTarget::TakeOverOldFile(int Handle) const {
    // The owner first: a change of owner clears the set-user and set-group bits.
    if ((fOwner != ::geteuid() || fGroup != ::getegid()) && ::fchown(Handle, fOwner, fGroup) != 0)
        (void)::fchown(Handle, uid_t(-1), fGroup);
    (void)::fchmod(Handle, fMode);
}

void TIESaveTarget::Commit(bool& Aborting) {
    if (Aborting)
        return;
    // The old file's bytes go only once the new ones are on the disk.
    int error = fReplaces && ::fsync(fHandle) != 0 ? errno : 0;
    if (::close(fHandle) != 0 && error == 0)
        error = errno;
    fHandle = -1;
    if (error == 0 && ::rename(fTemp.c_str(), fTarget.c_str()) != 0)
        error = errno;
    if (error == 0)
        return;
    ::unlink(fTemp.c_str());
    Aborting = true;
    Refuse(error);
}

void TIESaveTarget::Refuse(int Error) const {
    Refuse(std::strerror(Error));
}

void TIESaveTarget::Refuse(const char* Reason) const {
    throw platform::EFCreateError(platform::Format(
        "Cannot create file \"%s\". %s", platform::ExpandFileName(fFileName).c_str(), Reason));
}

} // namespace imaging
