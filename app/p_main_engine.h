#pragma once

// The media libraries as the main window loads them, and what it asks of them.

#include <string>

namespace engine {
class TCustomEncoder;
}

namespace app {

// The folder that holds the system's C library, with a trailing "/" (such as
// "/usr/lib/x86_64-linux-gnu/"); empty when it cannot be told.
std::string getsystemfolder();

// The folder the media libraries load from first: getsystemfolder() + "vntl/ff".
std::string enginefolder();

// Loads the encoder's media libraries unless they are loaded: from enginefolder(), else from
// the program's folder + "redist/ff". Within a folder, a library whose file is not there is
// found through the system's own search, so a machine's installed FFmpeg loads by the first
// attempt. False when neither attempt loads the set. GUI thread.
bool LoadEngineLibraries(engine::TCustomEncoder& encoder);

// True when the loaded libraries hold an AMR-NB encoder, the 3GP container's default sound
// codec (Debian's build has none). False while the libraries are not loaded. Asked once, after
// loading, on the GUI thread.
bool LibrariesHaveAmrNbEncoder();

} // namespace app
