#pragma once

// Converts an audio file that the waveform editor cannot open into the work folder's
// "new_audio.wav" (A-law, 2 channels), then opens that in the main window's editor while the
// audio path bar shows the original file's name. A cancelled or failed conversion opens
// nothing and leaves the editor as it was.

#include "app/p_audioconversion.h"

#include <string>

namespace app {

class Textractnewaudio : public TAudioConversionWindow {
public:
    Textractnewaudio();

    // Converts fileName and opens the result, showing the window modally meanwhile.
    void Extract(const std::string& fileName);

    std::string sourcefile; // the file to convert
    std::string wavfile;    // its conversion

protected:
    void StartConversion() override;
    void ConversionEnded(bool succeeded) override;
    void AfterClose(bool succeeded) override;
};

} // namespace app
