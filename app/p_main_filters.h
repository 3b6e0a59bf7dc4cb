#pragma once

// The type lists of the main window's save dialogs: the Mux target, the cut jobs' targets and
// the saved audio range. A filter is a sequence of "*.MPG|*.mpg|" entries (a description and
// its pattern, each ended by "|"); the first entry is the type the dialog proposes.

#include <optional>
#include <string>
#include <string_view>

#include "app/p_main_options.h"

namespace app {

struct SaveFilter {
    std::string Filter;                    // empty when the source's type is not known
    std::optional<std::string> DefaultExt; // the dialog's default extension; none: unchanged
    bool operator==(const SaveFilter&) const = default;
};

// The Mux target's types for the loaded video: a type close to the source's first, then every
// other video output type.
SaveFilter MuxSaveFilter(std::string_view videoFile, bool startAfterMinimum);

// The cut jobs' types: video output types for "v2v" and "v2mv", sound types with "*.WAV" first
// for "v2a". With a start after the beginning "*.RM" and "*.AVI" are not offered further down.
SaveFilter CutSaveFilter(std::string_view videoFile, ExtractMode mode, bool startAfterMinimum);

// The saved audio range's types for the loaded audio: its own type first when it is a sound
// output type (else "*.WAV"), then the other output types and the editor's own types, each once.
SaveFilter AudioSaveFilter(std::string_view audioFile);

} // namespace app
