/*
 * Drives the TAudioEditor2 widget through its public calls, as a program using it would. Audio
 * comes from WAV files written into a temporary folder, and edits are checked by saving the result
 * and reading it back with ReadAudioFile. The clipboard carries audio from a cut or copy to a
 * later paste, even between two editors. Other tests send mouse and wheel events, stop running
 * operations from the progress callback, or grab the widget as an image and count pixels by
 * colour.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "AudioFixtures.h"
#include "audioeditor/AudioEditor2.h"
#include "audioeditor/AudioFileReader.h"
#include "platform/rtl/Exception.h"
#include "support/TestSupport.h"

using namespace audioeditor;

namespace {

// Takes first and last frame, last exclusive, while FrameSpan wants a first frame and a count. The
// result holds the samples of all channels interleaved, so 2000 stereo frames give 4000 values.
std::vector<int16_t> Slice(const TPcmBuffer& audio, int64_t first, int64_t last) {
    const auto frames = audio.FrameSpan(first, last - first);
    return {frames.begin(), frames.end()};
}

std::vector<int16_t> Join(std::vector<int16_t> a, const std::vector<int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The expected result of Amplify(200). The product is computed as int, so 20000 * 2 = 40000 can be
// held to 32767 before it is narrowed.
std::vector<int16_t> Doubled(std::vector<int16_t> samples) {
    for (int16_t& s : samples)
        s = static_cast<int16_t>(std::clamp(s * 2, -32768, 32767));
    return samples;
}

// The editor's colours keep red in the lowest byte, then green, then blue: 0x000000FF is pure red.
QColor ToQColor(uint32_t color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

} // namespace

TEST(AudioEditor, OpenSelectCutUndoRedoAmplifySave) {
    test::TempFolder folder;
    // Samples rise by 3: frames 2000 to 4000 run from 12000 to 23997, so doubling them later clips
    // part of the stretch.
    const TPcmBuffer source = test::Counting(8000, 2, 8000, 3);
    test::WriteWav(folder.File("in.wav"), source);
    TAudioEditor2 editor;
    EXPECT_EQ(editor.EditorState(), esEmpty);
    editor.OpenFile(folder.File("in.wav"), 0);
    EXPECT_EQ(editor.EditorState(), esStopped);
    EXPECT_EQ(editor.GetLength(), 8000);
    // 8000 frames at 8000 Hz last 1000 ms, which makes one millisecond 8 frames and 250 ms frame
    // 2000.
    EXPECT_EQ(editor.PositionToTime(editor.GetLength()), 1000);
    EXPECT_EQ(editor.TimeToPosition(250), 2000);

    // The program's millisecond selection sequence, then a cut.
    editor.SetCursor(editor.TimeToPosition(250));
    editor.ApplyChanges(-1);
    editor.SetSelStart(editor.TimeToPosition(250));
    editor.SetSelEnd(editor.TimeToPosition(500));
    EXPECT_EQ(editor.GetSelStart(), 2000);
    EXPECT_EQ(editor.GetSelEnd(), 4000);
    editor.Cut();
    EXPECT_EQ(editor.GetLength(), 6000);
    // The cut leaves an empty selection at 2000, where the removed stretch began; the undo below
    // brings its end back to 4000.
    EXPECT_EQ(editor.GetSelEnd(), 2000);
    ASSERT_TRUE(editor.CanUndo());
    editor.Undo();
    EXPECT_EQ(editor.GetLength(), 8000);
    EXPECT_EQ(editor.GetSelEnd(), 4000);
    // Cuts again, so the audio is now source frames 0 to 2000 followed by 4000 to 8000.
    editor.Redo();
    EXPECT_FALSE(editor.CanRedo());

    // Paste what was cut at the start, then amplify it.
    editor.SetCursor(0);
    // The clipboard still holds the cut stretch after the undo and redo. The pasted frames become
    // the selection, and the amplify that follows acts on them alone.
    editor.Paste();
    EXPECT_EQ(editor.GetSelStart(), 0);
    EXPECT_EQ(editor.GetSelEnd(), 2000);
    // The gain is a percentage here: 200 doubles the samples.
    editor.Amplify(200.0f);
    editor.SaveFile(folder.File("out.wav"), 0, 0);
    const TPcmBuffer saved = ReadAudioFile(folder.File("out.wav"), {}, {});
    EXPECT_EQ(saved.Format, source.Format);
    EXPECT_EQ(Slice(saved, 0, saved.Frames()),
              Join(Join(Doubled(Slice(source, 2000, 4000)), Slice(source, 0, 2000)),
                   Slice(source, 4000, 8000)));

    // The selection alone, from the same edit.
    editor.SetSelStart(1000);
    editor.SetSelEnd(3000);
    // With -1 the selection alone is saved, where 0 above saved everything. Frames 1000 to 3000
    // are the second half of the doubled paste, then the first 1000 source frames.
    editor.SaveFile(folder.File("part.wav"), -1, 0);
    const TPcmBuffer part = ReadAudioFile(folder.File("part.wav"), {}, {});
    EXPECT_EQ(Slice(part, 0, part.Frames()),
              Join(Doubled(Slice(source, 3000, 4000)), Slice(source, 0, 1000)));

    editor.CloseFile();
    EXPECT_EQ(editor.EditorState(), esEmpty);
    EXPECT_EQ(editor.GetLength(), 0);
}

// Mixing a file of another rate and channel count keeps the loaded audio's length; the
// mono file reaches both channels at -3 dB, as the standard upmix places it.
TEST(AudioEditor, MixFileConvertsAndKeepsTheLength) {
    // The voice lasts 2 seconds against the base's 1, so half of it must fall away for the length
    // to stay at 44100 frames.
    test::TempFolder folder;
    test::WriteWav(folder.File("base.wav"), test::Tone(44100, 2, 1.0, 440, 8000));
    test::WriteWav(folder.File("voice.wav"), test::Tone(22050, 1, 2.0, 1000, 8000));
    TAudioEditor2 editor;
    editor.OpenFile(folder.File("base.wav"));
    editor.MixFile(folder.File("voice.wav"), 100.0, 100.0);
    EXPECT_EQ(editor.GetLength(), 44100);
    editor.SetFormat(44100, 2, 16);
    editor.SaveFile(folder.File("mixed.wav"), 0);
    const TPcmBuffer mixed = ReadAudioFile(folder.File("mixed.wav"), {}, {});
    ASSERT_EQ(mixed.Format, (TPcmFormat{44100, 2}));
    for (int c = 0; c < 2; ++c) {
        // At -3 dB the voice's amplitude of 8000 becomes about 5657, half the power of the base
        // tone. The powers stand 2 to 1, which gives shares of 2/3 and 1/3.
        EXPECT_NEAR(test::ToneShare(mixed, c, 440), 2.0 / 3, 0.05);
        EXPECT_NEAR(test::ToneShare(mixed, c, 1000), 1.0 / 3, 0.05);
        // Powers of uncorrelated tones add up: the root of 5657² + 4000² is about 6928.
        EXPECT_NEAR(test::Rms(mixed, c), 6928, 200); // uncorrelated tones of RMS 5657 and 4000
    }
    // The conversion and the mix are one step, so a single undo gives back the base file's samples
    // exactly.
    editor.Undo();
    editor.SaveFile(folder.File("undone.wav"), 0);
    EXPECT_EQ(ReadAudioFile(folder.File("undone.wav"), {}, {}).Samples,
              ReadAudioFile(folder.File("base.wav"), {}, {}).Samples);
}

TEST(AudioEditor, PasteMixConvertsTheClipboardOfAnotherEditor) {
    test::TempFolder folder;
    test::WriteWav(folder.File("low.wav"), test::Counting(8000, 1, 800, 1));
    test::WriteWav(folder.File("high.wav"), test::Tone(16000, 2, 0.2, 100, 1000));
    TAudioEditor2 low, high;
    low.OpenFile(folder.File("low.wav"));
    high.OpenFile(folder.File("high.wav"));
    // The whole 800 frames, 0.1 seconds at 8000 Hz, which become about 1600 frames at the other
    // editor's 16000 Hz.
    low.SetSelStart(0);
    low.SetSelEnd(800);
    low.Copy();
    high.SetCursor(3000); // 200 frames before the end: the mix grows the audio
    high.PasteMix(100.0, 100.0);
    EXPECT_EQ(high.GetSelStart(), 3000);
    // 3000 + 1600 = 4600, with two frames of leeway for the rate conversion. The length is
    // compared with the selection's end instead of a number, so the same leeway carries over.
    EXPECT_NEAR(high.GetSelEnd(), 4600, 2);
    EXPECT_EQ(high.GetLength(), high.GetSelEnd());
    high.Undo();
    EXPECT_EQ(high.GetLength(), 3200);
}

TEST(AudioEditor, ChangePositionFiresForCodeAndMouse) {
    test::TempFolder folder;
    test::WriteWav(folder.File("a.wav"), test::Tone(8000, 1, 1.0, 440));
    TAudioEditor2 editor;
    // Fixes the width, since the drag below is given in pixels and its length in frames depends on
    // it.
    editor.resize(975, 224);
    editor.OpenFile(folder.File("a.wav"));
    std::vector<std::pair<int64_t, int64_t>> seen;
    editor.OnChangePosition = [&](TAudioEditor2* sender) {
        EXPECT_EQ(sender, &editor);
        seen.emplace_back(sender->GetSelStart(), sender->GetSelEnd());
    };
    // The end stood at 0, before the new start, so it moves along and the event reports {100,
    // 100}.
    editor.SetSelStart(100);
    editor.SetSelEnd(400);
    editor.SetSelEnd(400); // unchanged: no event
    editor.SetCursor(50);
    editor.SetSelStart(9000); // past the end: clamped, the end moves along
    // Five calls, four events. SetCursor empties the selection at 50, and a start of 9000 is held
    // to the length of 8000.
    EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{
                        {100, 100}, {100, 400}, {50, 50}, {8000, 8000}}));

    // A drag across the middle of the waveform selects that stretch.
    seen.clear();
    const int y = editor.height() / 2;
    // As Qt reports a real drag, a move names no button of its own but lists the left one as held,
    // and a release names the button but no longer lists it.
    auto mouse = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(x, y), editor.mapToGlobal(QPointF(x, y)), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&editor, &event);
    };
    mouse(QEvent::MouseButtonPress, 300, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, 600, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 600, Qt::LeftButton, Qt::NoButton);
    // The press sets the cursor and the move extends the selection; the release changes nothing
    // and fires no event.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, seen[0].second);
    EXPECT_EQ(seen[1].first, seen[0].first);
    // With all 8000 frames across at most 975 pixels, 300 pixels cover at least 2461 frames.
    EXPECT_GT(seen[1].second, seen[1].first + 2000);
}

// A block operation reports its progress, shows itself in EditorState, refuses other edits
// and, when stopped, returns normally and leaves everything as it was.
TEST(AudioEditor, StoppedBlockOperationsLeaveEverythingAsItWas) {
    test::TempFolder folder;
    test::WriteWav(folder.File("long.wav"), test::Tone(44100, 2, 20.0, 440));
    test::WriteWav(folder.File("short.wav"), test::Tone(8000, 1, 1.0, 440));
    const std::string target = folder.File("target.wav");
    // An older file at the target shows whether a stopped save has touched it.
    std::ofstream(target) << "old";
    TAudioEditor2 editor;
    // Opened before the callback is set, so this load runs to its end and leaves 8000 frames to
    // fall back on.
    editor.OpenFile(folder.File("short.wav"));

    std::vector<int> percents;
    std::string refusal;
    editor.OnBlockOperation = [&](TAudioEditor2* sender, int percent) {
        percents.push_back(percent);
        EXPECT_EQ(sender->EditorState(), esBlockOperation);
        // On the second report it first tries an edit, then asks for the stop. The refusal is
        // caught here so that it does not leave the callback and end the operation in another way.
        if (percents.size() == 2) {
            try {
                sender->Delete();
            } catch (const platform::Exception& e) {
                refusal = e.what();
            }
            sender->Stop();
        }
    };
    editor.OpenFile(folder.File("long.wav"));
    EXPECT_TRUE(editor.LastOperationStopped());
    EXPECT_EQ(refusal, "Cannot Delete while a block operation is running.");
    EXPECT_EQ(editor.GetLength(), 8000) << "the old audio stays";
    EXPECT_EQ(editor.EditorState(), esStopped);

    // The callback acts when exactly two reports are stored; without the clear, the count would
    // already be past two and the save would not be stopped.
    percents.clear();
    editor.SaveFile(target, 0);
    EXPECT_TRUE(editor.LastOperationStopped());
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    // Only the long, short and target files may be there: a stopped save leaves no partial file
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 3);

    percents.clear();
    // Replaces the stopping callback with one that only records, so the same file now loads in
    // full.
    editor.OnBlockOperation = [&](TAudioEditor2*, int percent) { percents.push_back(percent); };
    editor.OpenFile(folder.File("long.wav"));
    EXPECT_FALSE(editor.LastOperationStopped());
    EXPECT_EQ(editor.GetLength(), 20 * 44100);
    // At least one report must lie between the opening 0 and the closing 100; values may repeat
    // but not fall.
    ASSERT_GE(percents.size(), 3u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST(AudioEditor, PlayWithoutAudioDeviceDoesNothing) {
    test::TempFolder folder;
    test::WriteWav(folder.File("a.wav"), test::Tone(8000, 1, 0.5, 440));
    TAudioEditor2 editor;
    editor.OpenFile(folder.File("a.wav"));
    // Expects a machine without an audio output device. Play does not throw then: the state stays
    // stopped and the reason is kept in PlaybackError.
    editor.Play(1);
    EXPECT_EQ(editor.EditorState(), esStopped);
    EXPECT_EQ(editor.PlaybackError(), "No audio output device is available.");
    // With nothing playing, these calls must be harmless and leave the state as it is.
    editor.Pause();
    editor.Continue();
    editor.Stop();
    EXPECT_EQ(editor.EditorState(), esStopped);
}

TEST(AudioEditor, RejectsBadArgumentsWithClearTexts) {
    TAudioEditor2 editor;
    // Nothing is loaded, which also fixes the order of the checks: SaveFile and MixFile complain
    // about the missing audio before the file, and Amplify about its range before the missing
    // audio.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { editor.SaveFile("x.wav", 0); }, "No audio is loaded."},
        {[&] { editor.MixFile("x.wav", 100, 100); }, "No audio is loaded."},
        {[&] { editor.SetFormat(44100, 2, 12); },
         "Invalid output format: 44100 Hz, 2 channels, 12 bits."},
        {[&] { editor.SetScaleX(7); }, "Unknown time scale 7."},
        {[&] { editor.Amplify(-5.0f); },
         "The amplification percentage -5 is out of range (0 to 100000)."},
    };
    for (const auto& [call, text] : cases) {
        try {
            call();
            // Reached only if the call did not throw; the failure is recorded and the remaining
            // cases still run.
            ADD_FAILURE() << "no error for " << text;
        } catch (const platform::Exception& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
}

// Rendered offscreen: the selection's background and waveform colours inside it, the plain
// ones outside, and the rulers' background.
TEST(AudioEditor, PaintsSelectionWaveAndRulersInTheirColours) {
    test::TempFolder folder;
    // A slow, loud tone gives a tall wave, while the quiet parts of a column still leave
    // background to count.
    test::WriteWav(folder.File("a.wav"), test::Tone(8000, 2, 2.0, 5, 30000));
    TAudioEditor2 editor;
    editor.resize(975, 224);
    editor.OpenFile(folder.File("a.wav"));
    editor.SetSelStart(editor.TimeToPosition(500));
    editor.SetSelEnd(editor.TimeToPosition(1500));
    const QImage image = editor.grab().toImage();

    // Counts exact colour matches down one pixel column, so blended edge pixels are not counted.
    auto countColumn = [&](int x, uint32_t color) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            count += image.pixelColor(x, y) == ToQColor(color);
        return count;
    };
    // The view shows the whole audio: the selection covers the middle half of the wave area.
    const int quarter = (975 - 60) / 4;
    // Column 497, close to the middle of the selected half.
    const int inside = 975 / 2 + 10;
    // Column 861: a quarter is 228 pixels, and half of that back from the right edge lies well
    // inside the unselected end.
    const int outside = 975 - quarter / 2;
    EXPECT_GT(countColumn(inside, editor.Color(ecSelectionBack)), 20);
    EXPECT_GT(countColumn(inside, editor.Color(ecSelectionWave)), 0);
    EXPECT_EQ(countColumn(inside, editor.Color(ecWaveBack)), 0);
    EXPECT_EQ(countColumn(outside, editor.Color(ecSelectionBack)), 0);
    EXPECT_GT(countColumn(outside, editor.Color(ecWaveBack)), 20);
    EXPECT_GT(countColumn(outside, editor.Color(ecWave)), 0);
    EXPECT_EQ(image.pixelColor(5, 5), ToQColor(editor.Color(ecRulerBack)));

    // A colour set by the program shows at once.
    editor.SetColor(ecSelectionBack, 0x000000FF);
    // The earlier image is a snapshot, so a new one is needed. Comparing with a literal red
    // instead of ToQColor also checks the byte order of the colours.
    const QImage red = editor.grab().toImage();
    int redPixels = 0;
    for (int y = 0; y < red.height(); ++y)
        redPixels += red.pixelColor(inside, y) == QColor(255, 0, 0);
    EXPECT_GT(redPixels, 20);
}

// Every ruler scale, and zoomed in past one frame per pixel, where the wave is drawn through
// the samples: the rulers keep their colour and the wave stays on screen, and each scale and
// the zoom paint a picture of their own (the rulers' labels, the wave's width).
TEST(AudioEditor, PaintsEveryScaleAndZoom) {
    test::TempFolder folder;
    test::WriteWav(folder.File("a.wav"), test::Tone(8000, 1, 2.0, 50, 20000));
    TAudioEditor2 editor;
    editor.resize(975, 224);
    editor.OpenFile(folder.File("a.wav"));
    // Looks at every seventh column to save time and asks for more than 50 wave pixels, so a few
    // stray ones are not enough.
    auto waveShows = [&](const QImage& image) {
        int wave = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); x += 7)
                wave += image.pixelColor(x, y) == ToQColor(editor.Color(ecWave));
        return image.pixelColor(5, 5) == ToQColor(editor.Color(ecRulerBack)) && wave > 50;
    };
    std::vector<std::pair<std::string, QImage>> painted;
    // Three time scales and two level scales give six pictures, each kept with its scale numbers
    // for the failure text.
    for (const int x : {sxFrames, sxSeconds, sxTime})
        for (const int y : {syPercent, sySamples}) {
            editor.SetScaleX(x);
            editor.SetScaleY(y);
            const QImage image = editor.grab().toImage();
            EXPECT_TRUE(waveShows(image)) << x << " " << y;
            painted.emplace_back(std::to_string(x) + " " + std::to_string(y), image);
        }
    const QPointF middle(editor.width() / 2.0, editor.height() / 2.0);
    // An angle of 120 is one wheel notch; with Ctrl held, 40 of them at the widget's middle zoom
    // in far enough to draw between samples.
    for (int i = 0; i < 40; ++i) {
        QWheelEvent wheel(middle, editor.mapToGlobal(middle), {}, {0, 120}, Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&editor, &wheel);
    }
    const QImage zoomed = editor.grab().toImage();
    EXPECT_TRUE(waveShows(zoomed)) << "zoomed in";
    painted.emplace_back("zoomed in", zoomed);
    // Compares each pair once: seven pictures make 21 comparisons, and two equal ones mean that a
    // scale or the zoom had no visible effect.
    for (size_t i = 0; i < painted.size(); ++i)
        for (size_t j = i + 1; j < painted.size(); ++j)
            EXPECT_TRUE(painted[i].second != painted[j].second)
                << painted[i].first << " and " << painted[j].first << " paint the same";
}
