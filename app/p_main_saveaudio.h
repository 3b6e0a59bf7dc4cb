#pragma once

// Saving the audio page's range with the visible editor: what the audio save and the mux pass
// both do before they write the edited audio. GUI thread.

#include <cstdint>
#include <string>

namespace audioeditor {
class TAudioEditor2;
}
namespace controls {
class TRxSlider;
}

namespace app {

// Selects startMs to endMs (milliseconds) in the editor: the cursor to the start, then the
// selection's start and end.
void SelectMilliseconds(audioeditor::TAudioEditor2& editor, int64_t startMs, int64_t endMs);

// Stops playback, selects the range of the audio sliders and saves it to fileName: the whole
// audio when the sliders span all of it, else the selection. False when the user stopped the
// save (the file is then left as it was); a failure raises platform::Exception.
bool SaveAudioRange(audioeditor::TAudioEditor2& editor, const controls::TRxSlider& begin,
                    const controls::TRxSlider& end, const std::string& fileName);

} // namespace app
