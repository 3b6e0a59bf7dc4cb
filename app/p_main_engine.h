#pragma once

// What the main window asks of the loaded media libraries.

namespace app {

// True when the loaded libraries hold an AMR-NB encoder, the 3GP container's default sound
// codec (Debian's build has none). False while the libraries are not loaded. Asked once, after
// loading, on the GUI thread.
bool LibrariesHaveAmrNbEncoder();

} // namespace app
