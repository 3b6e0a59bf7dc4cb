/*
 * Converts an audio file to a WAV file by filling in the steps its base class leaves open. Extract
 * stores the source and blocks in RunModal; meanwhile StartConversion loads the file, adds a task,
 * sets its output and calls Start. ConversionEnded deletes the output of a failed or cancelled
 * run, and AfterClose passes a good one to OnConverted before Extract returns.
 */
#include "app/p_extractnewaudio.h"

#include "app/p_main_options.h"
#include "app/p_main_source.h"
#include "platform/rtl/FileUtils.h"

namespace app {

Textractnewaudio::Textractnewaudio() : TAudioConversionWindow(356, 73) {}

void Textractnewaudio::Extract(const std::string& fileName) {
    sourcefile = fileName;
    RunModal();
}

void Textractnewaudio::StartConversion() {
    // A file left by an earlier conversion is never taken for this one's result.
    wavfile = platform::WorkFile(NewAudioFile);
    platform::DeleteFile(wavfile);
    try {
        engine::TFFDecoder& decoder = FFconvert.Decoder();
        decoder.LastErrMsg.clear();
        if (!decoder.LoadFile(sourcefile)) {
            ShowError("File load error: " + decoder.LastErrMsg, "");
            return;
        }
        // Drops tasks left from an earlier run, so that this source is the only one queued.
        ClearTasks();
        engine::TInputOptions input;
        engine::InitInputOptions(input);
        const int task = FFconvert.AddTask(sourcefile, &input);
        if (task < 0) {
            ShowError("Add file error: " + FFconvert.LastErrMsg, "Error");
            return;
        }
        engine::TOutputOptions output;
        engine::InitOutputOptions(output);
        output.Options = extractnewaudiooptions(DescribeSource(decoder));
        if (FFconvert.SetOutput(task, wavfile, &output) < 0) {
            // The message is copied first, so that removing the task cannot change the text shown.
            const std::string error = FFconvert.LastErrMsg;
            FFconvert.RemoveTask(task);
            ShowError("Cannot do convert, error: " + error, "Error");
            return;
        }
        Start();
    } catch (const std::exception&) {
        ShowError("The audio file is invalid or the format is not supported!", "Open Error");
        done(QDialog::Rejected);
    }
}

void Textractnewaudio::ConversionEnded(bool succeeded) {
    if (!succeeded)
        platform::DeleteFile(wavfile);
}

void Textractnewaudio::AfterClose(bool succeeded) {
    if (succeeded && OnConverted)
        OnConverted(wavfile, sourcefile);
}

} // namespace app
