#pragma once

// Converts an audio file that the waveform editor cannot open into the work folder's
// "new_audio.wav" (16-bit PCM, 2 channels) and hands it on through OnConverted (the main window
// opens it in its editor while the audio path bar shows the original file's name). A
// cancelled or failed conversion hands on nothing.

#include "app/p_audioconversion.h"

#include <functional>
#include <string>

namespace app {

class Textractnewaudio : public TAudioConversionWindow {
public:
    Textractnewaudio();

    // Converts fileName and opens the result, showing the window modally meanwhile.
    void Extract(const std::string& fileName);

    std::string sourcefile; // the file to convert
    std::string wavfile;    // its conversion

    // After the window closed following a conversion done well, on the GUI thread: the
    // converted file and the file it came from.
    std::function<void(const std::string& wavfile, const std::string& sourcefile)> OnConverted;

protected:
    void StartConversion() override;
    void ConversionEnded(bool succeeded) override;
    void AfterClose(bool succeeded) override;
};

} // namespace app
