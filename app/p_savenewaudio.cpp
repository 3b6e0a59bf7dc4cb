/*
 * Runs one conversion at a time in a modal window and tells the caller whether the target was
 * written. Convert stores the request and blocks in RunModal; StartConversion sets up the
 * converter's task, and ConversionEnded settles the output. fOutput exists only between those two
 * steps, so its presence marks a conversion whose result is still open.
 */
#include "app/p_savenewaudio.h"

#include "app/p_jobs.h"

namespace app {

Tsavenewaudio::Tsavenewaudio() : TAudioConversionWindow(358, 70) {}

Tsavenewaudio::~Tsavenewaudio() = default;

bool Tsavenewaudio::Convert(const std::string& source, const std::string& target,
                            const std::string& options) {
    fSource = source;
    fTarget = target;
    fOptions = options;
    // The window can be used again, so the last run's success must not carry over.
    fWritten = false;
    RunModal();
    fOutput.reset();
    return fWritten;
}

void Tsavenewaudio::StartConversion() {
    try {
        // Tasks of an earlier run are dropped, so that only this source is converted.
        ClearTasks();
        engine::TInputOptions input;
        engine::InitInputOptions(input);
        const int task = FFconvert.AddTask(fSource, &input);
        if (task < 0) {
            ShowError("Add source file error! ", "Error");
            return;
        }
        fOutput = std::make_unique<TJobTarget>(fTarget);
        engine::TOutputOptions output;
        engine::InitOutputOptions(output);
        output.Options = fOptions;
        if (FFconvert.SetOutput(task, fOutput->Temporary(), &output) < 0) {
            // The message is built first, because ForUser needs fOutput, which is released two
            // lines below.
            const std::string error = fOutput->ForUser(FFconvert.LastErrMsg);
            FFconvert.RemoveTask(task);
            fOutput.reset();
            ShowError("Cannot do convert, error: " + error, "Error");
            return;
        }
        Start();
    } catch (const std::exception& e) {
        fOutput.reset();
        ShowError(e.what(), "Error");
    }
}

void Tsavenewaudio::ConversionEnded(bool succeeded) {
    // The start failed and has already shown its error, so there is nothing to keep or discard.
    if (!fOutput)
        return;
    std::string error;
    if (!succeeded)
        fOutput->Discard();
    else if (fOutput->Commit(error))
        fWritten = true;
    else
        ShowError("Cannot do convert, error: " + error, "Error");
    fOutput.reset();
}

// The final report tells the target whether the conversion wrote no sample: an output that
// cannot be read back then does not take the user's file's place.
void Tsavenewaudio::Reported(const engine::TProgressInfo& info) {
    if (fOutput)
        fOutput->Reported(info);
}

} // namespace app
