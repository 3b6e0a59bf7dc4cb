#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when path names an existing file system entry that is not a directory (a symbolic link
// counts as what it points to). The one existence rule of the program: every caller asks
// whether there is a file to read, overwrite or remove.
bool FileExists(const std::string& path);

// Deletes a file; answers false when it did not exist or could not be removed.
bool DeleteFile(const std::string& path);

// The folder that holds the running executable, ending in '/'.
std::string ProgramFolder();

// The per-user work folder of this process, ending in '/': a subfolder of
// $XDG_CACHE_HOME/vantrel (else ~/.cache/vantrel, else $TMPDIR/vantrel or /tmp/vantrel) named
// after the process id and a unique suffix. It is created on first use, removed when the process
// exits normally, and folders left behind by copies that have ended are removed when a new one
// is created. Two running copies never share it, also when they share the cache folder from PID
// namespaces of their own and have the same process id; a new copy never takes over a folder an
// ended one left, and never removes one a running copy uses, also where the file system gives
// no locks. Throws platform::Exception naming the folder that could not be made; each later
// call tries again.
std::string WorkFolder();

// An intermediate file in the work folder. The system's names carry a leading backslash
// ("\mixa_vtoa.wav"); leading separators are dropped so the name is a plain file name.
std::string WorkFile(std::string_view name);

// The root under which work folders are made (see WorkFolder); tests may redirect it through
// the environment before first use.
std::string WorkRoot();

} // namespace platform
