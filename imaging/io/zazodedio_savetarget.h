#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

namespace platform {
class TStream;
class THandleStream;
} // namespace platform

namespace imaging {

// Where a file save writes: a new file beside the target, under a name no other save uses, that
// takes the target's place only on Commit, so that a save that fails leaves an old file as it
// was. The target is what the user's name stands for: a symbolic link is followed to the file
// it names (the link stays a link), and the new file gets an old file's permissions and, where
// the system lets it, its owner and group.
//
// A target is refused when it is no regular file (a folder, a pipe, a socket, a device), when
// its folder takes no new file, or when the system would not open it for writing. A file whose
// permissions let nobody write it counts as read-only also for a user whom the system lets
// write anything, as file tools treat such a file as protected.
class TIESaveTarget {
public:
    // Raises EFCreateError "Cannot create file "%s". %s" with FileName (expanded) and the
    // reason when the target is refused or the new file cannot be made, Aborting then True;
    // Aborting is False once the new file is made.
    TIESaveTarget(const std::string& FileName, bool& Aborting);
    // Removes the new file unless it was committed.
    ~TIESaveTarget();
    TIESaveTarget(const TIESaveTarget&) = delete;
    TIESaveTarget& operator=(const TIESaveTarget&) = delete;

    platform::TStream& Stream();
    // Unless Aborting: writes the new file out and puts it in the target's place. When that
    // fails the new file is removed, the target stays as it was, Aborting is set and
    // EFCreateError is raised as by the constructor.
    void Commit(bool& Aborting);

private:
    [[noreturn]] void Refuse(int Error) const;
    [[noreturn]] void Refuse(const char* Reason) const;
    void TakeOverOldFile(int Handle) const;

    std::string fFileName, fTarget, fTemp;
    bool fReplaces = false;
    mode_t fMode = 0;
    uid_t fOwner = 0;
    gid_t fGroup = 0;
    int fHandle = -1;
    std::unique_ptr<platform::THandleStream> fStream;
};

} // namespace imaging
