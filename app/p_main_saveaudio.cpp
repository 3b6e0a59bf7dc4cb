// Saving the audio range: "Cut Audio" of the audio page.
#include "app/p_main.h"

#include "app/p_main_engine.h"
#include "app/p_main_filters.h"
#include "app/p_main_options.h"
#include "app/p_main_rules.h"
#include "app/p_main_saveaudio.h"
#include "app/p_savenewaudio.h"
#include "app/p_windows.h"
#include "audioeditor/AudioEditor2.h"
#include "controls/RXSlider.h"
#include "controls/RzPathBar.h"
#include "platform/rtl/FileUtils.h"

namespace app {

namespace {

void ShowError(const std::string& text, const std::string& caption = "") {
    platform::MessageBox(text, caption, platform::MB_ICONERROR);
}

} // namespace

// Each time goes through TimeToPosition, because the editor counts in positions of its own while
// the sliders count in milliseconds. The cursor is placed and ApplyChanges runs before the
// selection is set, so the selection is the last thing this leaves in the editor.
void SelectMilliseconds(audioeditor::TAudioEditor2& editor, int64_t startMs, int64_t endMs) {
    editor.SetCursor(editor.TimeToPosition(startMs));
    editor.ApplyChanges(-1);
    editor.SetSelStart(editor.TimeToPosition(startMs));
    editor.SetSelEnd(editor.TimeToPosition(endMs));
}

bool SaveAudioRange(audioeditor::TAudioEditor2& editor, const controls::TRxSlider& begin,
                    const controls::TRxSlider& end, const std::string& fileName) {
    editor.Stop();
    SelectMilliseconds(editor, begin.Value(), end.Value());
    // With sliders running from 0 to 5000, the values 0 and 5000 are the whole audio and pass 0 to
    // SaveFile; 0 and 4999 are a part and pass -1.
    const bool whole = begin.Value() == begin.MinValue() && end.Value() == end.MaxValue();
    editor.SaveFile(fileName, whole ? 0 : -1, 0);
    return !editor.LastOperationStopped();
}

// Loading the file into the decoder does two jobs: it rejects a file that cannot be read or has no
// audio stream before the user is asked for a name, and it supplies the source description for the
// conversion options further down.
void Tmain::BitBtn12Click() {
    const std::string audio = label_audioname->Text();
    if (!platform::FileExists(audio)) {
        ShowError("Please load an audio file!", "Error");
        return;
    }
    engine::TFFDecoder& decoder = FFaudio.Decoder();
    // Cleared first, so that the text shown below can only come from this load.
    decoder.LastErrMsg.clear();
    if (!decoder.LoadFile(audio)) {
        ShowError("File load error! " + decoder.LastErrMsg);
        return;
    }
    if (decoder.AudioStreamCount <= 0) {
        ShowError("No Audio Stream! " + decoder.LastErrMsg);
        return;
    }

    if (!RunSaveDialog(AudioSaveFilter(audio)))
        return;
    const std::string target = SaveDialog1.FileName;
    if (!TargetAccepted(target, audio, "The target file name is as same as source file"))
        return;

    try {
        // The editor writes its own types itself, every other type through its WAV file.
        if (ExtItemInList(target, EditorSaveList)) {
            // The result is not needed here: whether the save was finished or stopped, no step
            // follows it.
            SaveAudioRange(*AudioEditor1, *split_begin2, *split_end2, target);
            return;
        }
        // The intermediate WAV file goes to the work folder, not beside the target. A stopped save
        // returns before Convert, so an unfinished range never reaches the target.
        const std::string wav = platform::WorkFile(NewAudioFile);
        if (!SaveAudioRange(*AudioEditor1, *split_begin2, *split_end2, wav))
            return;
        Windows().savenewaudio->Convert(wav, target,
                                        savenewaudiooptions(audio, DescribeSource(decoder), target,
                                                            LibrariesHaveAmrNbEncoder()));
    } catch (const std::exception& e) {
        platform::HandleException(e);
    }
}

} // namespace app
