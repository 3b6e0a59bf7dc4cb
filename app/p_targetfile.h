#pragma once

// A job's output written beside the user's target under a temporary name, so that a failed or
// cancelled job never leaves a half-written file in place of one the user had. The temporary
// name keeps the target's extension, since the engine chooses the output's container by it.

#include <string>

namespace app {

class TTargetFile {
public:
    // Reserves a fresh temporary name in the target's folder (an empty file, made there so no
    // other writer takes the name). Raises platform::Exception when the folder is not writable.
    explicit TTargetFile(const std::string& target);
    // Removes the temporary file unless it was committed.
    ~TTargetFile();
    TTargetFile(const TTargetFile&) = delete;
    TTargetFile& operator=(const TTargetFile&) = delete;

    const std::string& Target() const { return fTarget; }
    // Where the job writes.
    const std::string& Path() const { return fPath; }
    // Puts the written file in the target's place (keeping the replaced file's permissions);
    // raises platform::Exception when it cannot, and the temporary file is then removed.
    void Commit();
    // Removes the temporary file now.
    void Discard();

private:
    std::string fTarget;
    std::string fPath;
    bool fDone = false;
};

} // namespace app
