#pragma once

// The library start the editor's file work needs and its small helpers over the media
// libraries; their objects are held in the engine's owning wrappers (engine/FFObjects.h).
#include <string>

#include "engine/FFObjects.h"

namespace audioeditor {

// Loads the media libraries the editor needs (codecs, formats, utilities, resampler) through
// the engine's loader when the program has not done so; raises platform::Exception with the
// loader's text when they cannot be loaded.
void EnsureMediaLibraries();

// A layout of `channels` channels in the default order (mono, stereo, 5.1 ...).
AVChannelLayout DefaultLayout(int channels);

// A file name as a URL of the file protocol, so that a ':' in the name is never taken for a
// protocol prefix.
std::string FileUrl(const std::string& fileName);

} // namespace audioeditor
