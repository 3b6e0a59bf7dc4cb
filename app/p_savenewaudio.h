#pragma once

// Converts the editor's saved range ("new_audio.wav" in the work folder) into the type the user
// chose. The conversion writes beside the target under a temporary name that takes the
// target's place only when it was done well, so a failed or cancelled conversion leaves the
// user's file as it was.

#include "app/p_audioconversion.h"

#include <memory>
#include <string>

namespace app {

class TJobTarget;

class Tsavenewaudio : public TAudioConversionWindow {
public:
    Tsavenewaudio();
    ~Tsavenewaudio() override;

    // Converts source into target with the output options, showing the window modally
    // meanwhile; true when the target was written.
    bool Convert(const std::string& source, const std::string& target, const std::string& options);

protected:
    void StartConversion() override;
    void ConversionEnded(bool succeeded) override;
    void Reported(const engine::TProgressInfo& info) override;

private:
    std::string fSource;
    std::string fTarget;
    std::string fOptions;
    std::unique_ptr<TJobTarget> fOutput;
    bool fWritten = false;
};

} // namespace app
