/*
 * Pins down the in-memory editing rules sample by sample, without files or a window. The two free
 * functions for mixing and amplifying come first, then TAudioDocument, which holds the audio, a
 * selection, undo and redo steps and a peak summary. The document tests load a ramp whose samples
 * name their frames, so the left channel read back after an edit shows which frames went where.
 * Edits act on the selection set just before them, so the order of calls matters throughout.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "audioeditor/AudioDocument.h"
#include "audioeditor/PcmBuffer.h"
#include "audioeditor/WaveSummary.h"
#include "platform/rtl/Exception.h"

using namespace audioeditor;

namespace {

// Stereo frames whose left sample is the frame number and right sample its negation.
TPcmBuffer Ramp(int64_t frames, int64_t start = 0) {
    // The casts keep 16 bits, so a ramp that passes 32767 wraps to -32768; a sample names one
    // frame only in shorter ramps.
    TPcmBuffer audio{{8000, 2}, {}};
    for (int64_t i = 0; i < frames; ++i) {
        audio.Samples.push_back(static_cast<int16_t>(start + i));
        audio.Samples.push_back(static_cast<int16_t>(-(start + i)));
    }
    return audio;
}

// Takes every second sample, so the audio must be stereo; the right channel is not looked at.
std::vector<int16_t> Left(const TPcmBuffer& audio) {
    std::vector<int16_t> left;
    for (size_t i = 0; i < audio.Samples.size(); i += 2)
        left.push_back(audio.Samples[i]);
    return left;
}

// The range is half open: Seq(100, 300) gives the 200 values 100 to 299. `to` must not be below
// `from`, or the vector's size would turn into a huge number.
std::vector<int16_t> Seq(int from, int to) {
    std::vector<int16_t> values(to - from);
    std::iota(values.begin(), values.end(), static_cast<int16_t>(from));
    return values;
}

std::vector<int16_t> Concat(std::vector<int16_t> a, const std::vector<int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(MixSamples, AddsWithGainsRoundingAndClipping) {
    // Expected is dst * dstGain + src * srcGain, rounded and then held to 16 bits: 30000 + 30000 =
    // 60000 becomes 32767, while -32768 + 32767 = -1 passes unclipped.
    struct Case {
        int16_t dst, src;
        float dstGain, srcGain;
        int16_t expected;
    } const cases[] = {
        {1000, 2000, 1, 1, 3000},       {30000, 30000, 1, 1, 32767},
        {-30000, -30000, 1, 1, -32768}, {-32768, 32767, 1, 1, -1},
        {1000, 2000, 0.5f, 0.5f, 1500}, {3, 0, 0.5f, 1, 2}, // 1.5 rounds away from zero
        {-3, 0, 0.5f, 1, -2},           {20000, 20000, 1.5f, 0, 30000},
        {20000, 20000, 2, 2, 32767},    {100, -100, 0, 1, -100},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> dst{c.dst};
        const std::vector<int16_t> src{c.src};
        MixSamples(dst, src, c.dstGain, c.srcGain);
        EXPECT_EQ(dst[0], c.expected)
            << c.dst << " " << c.src << " " << c.dstGain << " " << c.srcGain;
    }
    std::vector<int16_t> longer{1, 2, 3};
    MixSamples(longer, std::vector<int16_t>{10}, 1, 1);
    EXPECT_EQ(longer, (std::vector<int16_t>{11, 2, 3})) << "only the common length is mixed";
}

// The calls work in place on the same vector, so results build on each other: 12345 becomes 24690,
// then 6172.5, which rounds to 6173. Clipping is not undone: 32767 stays 32767 when doubled, and a
// quarter of it gives 8192.
TEST(AmplifySamples, ScalesClipsAndKeepsUnityExact) {
    std::vector<int16_t> samples{-32768, -1, 0, 1, 12345, 32767};
    AmplifySamples(samples, 1.0f);
    EXPECT_EQ(samples, (std::vector<int16_t>{-32768, -1, 0, 1, 12345, 32767}));
    AmplifySamples(samples, 2.0f);
    EXPECT_EQ(samples, (std::vector<int16_t>{-32768, -2, 0, 2, 24690, 32767}));
    AmplifySamples(samples, 0.25f);
    EXPECT_EQ(samples, (std::vector<int16_t>{-8192, -1, 0, 1, 6173, 8192}));
}

TEST(AudioDocument, SelectionIsClampedAndOrdered) {
    TAudioDocument doc;
    doc.Load(Ramp(100));
    // Reversed ends are swapped rather than refused, and ends outside the audio move to 0 and 100
    // further down.
    EXPECT_TRUE(doc.SetSelection({70, 20}));
    EXPECT_EQ(doc.Selection(), (TSelection{20, 70}));
    EXPECT_FALSE(doc.SetSelection({20, 70})) << "an unchanged selection reports no change";
    EXPECT_TRUE(doc.SetSelection({-5, 500}));
    EXPECT_EQ(doc.Selection(), (TSelection{0, 100}));
}

TEST(AudioDocument, CutPasteUndoRedoAreSampleExact) {
    TAudioDocument doc;
    doc.Load(Ramp(1000));
    doc.SetSelection({100, 300});
    const TPcmBuffer clip = doc.Copy();
    EXPECT_EQ(Left(clip), Seq(100, 300));
    ASSERT_TRUE(doc.Delete());
    EXPECT_EQ(doc.Length(), 800);
    // With its frames gone, the selection collapses to an empty one at the cut.
    EXPECT_EQ(doc.Selection(), (TSelection{100, 100}));
    EXPECT_EQ(Left(doc.Audio()), Concat(Seq(0, 100), Seq(300, 1000)));

    // After the delete, positions 700 to 750 hold the original frames 900 to 950, as 200 earlier
    // frames are gone. The paste therefore leaves 900 before the clip and 950 after it.
    doc.SetSelection({700, 750}); // a paste replaces the selection and selects what came in
    doc.Paste(clip, {});
    EXPECT_EQ(doc.Selection(), (TSelection{700, 900}));
    const auto pasted =
        Concat(Concat(Concat(Seq(0, 100), Seq(300, 900)), Seq(100, 300)), Seq(950, 1000));
    EXPECT_EQ(Left(doc.Audio()), pasted);

    // An undo brings back the selection the edit started from, not just the samples.
    doc.Undo();
    EXPECT_EQ(doc.Selection(), (TSelection{700, 750}));
    doc.Undo();
    EXPECT_EQ(doc.Audio().Samples, Ramp(1000).Samples);
    EXPECT_EQ(doc.Selection(), (TSelection{100, 300}));
    // Two edits made two steps; the SetSelection calls between them recorded none.
    EXPECT_FALSE(doc.CanUndo());
    doc.Redo();
    doc.Redo();
    EXPECT_EQ(Left(doc.Audio()), pasted);
    EXPECT_FALSE(doc.CanRedo());
    // Leaves one redo step waiting, so that the amplify below has something to drop.
    doc.Undo();
    doc.SetSelection({0, 10});
    doc.Amplify(0.5f, {});
    EXPECT_FALSE(doc.CanRedo()) << "a new edit drops the redo steps";
}

TEST(AudioDocument, AmplifyTakesTheSelectionOrEverything) {
    TAudioDocument doc;
    doc.Load(Ramp(10, 100));
    // The end is exclusive: frames 2 and 3 double, 102 to 204 and 103 to 206, and frame 4 stays
    // 104.
    doc.SetSelection({2, 4});
    doc.Amplify(2.0f, {});
    EXPECT_EQ(Left(doc.Audio()),
              (std::vector<int16_t>{100, 101, 204, 206, 104, 105, 106, 107, 108, 109}));
    // An empty selection means the whole audio, wherever it stands. Gain 0 wipes every sample, so
    // the undo cannot be a division by the gain.
    doc.SetSelection({5, 5});
    doc.Amplify(0.0f, {});
    EXPECT_EQ(Left(doc.Audio()), std::vector<int16_t>(10, 0));
    doc.Undo();
    doc.Undo();
    EXPECT_EQ(doc.Audio().Samples, Ramp(10, 100).Samples);
}

TEST(AudioDocument, MixesKeepOrExtendTheLength) {
    TAudioDocument doc;
    doc.Load(Ramp(10, 100));
    doc.SetSelection({6, 6});
    // MixIn keeps the length: only 4 of the 8 frames fit.
    doc.MixIn(Ramp(8, 1000), 1.0f, 1.0f, {});
    EXPECT_EQ(doc.Length(), 10);
    // Mixing starts at the cursor: frame 6 is 106 + 1000, and frame 9 is 109 + 1003.
    EXPECT_EQ(Left(doc.Audio()),
              (std::vector<int16_t>{100, 101, 102, 103, 104, 105, 1106, 1108, 1110, 1112}));
    doc.Undo();
    // PasteMix extends with the clip's tail and selects the mixed range.
    doc.PasteMix(Ramp(8, 1000), 0.5f, 1.0f, {});
    EXPECT_EQ(doc.Length(), 14);
    EXPECT_EQ(doc.Selection(), (TSelection{6, 14}));
    // Where both overlap, the old audio is halved: 107 * 0.5 + 1001 = 1054.5 rounds to 1055. Past
    // the old end the clip stands alone with its own gain, from 1004 on.
    EXPECT_EQ(Left(doc.Audio()), (std::vector<int16_t>{100, 101, 102, 103, 104, 105, 1053, 1055,
                                                       1056, 1058, 1004, 1005, 1006, 1007}));
    doc.Undo();
    EXPECT_EQ(doc.Audio().Samples, Ramp(10, 100).Samples);
    EXPECT_EQ(doc.Selection(), (TSelection{6, 6}));
}

TEST(AudioDocument, StoppedEditLeavesEverythingAsItWas) {
    // Several chunks long, so that an edit over all of it reaches a second progress report.
    const int64_t frames = 3 * kProgressChunkFrames + 5;
    TAudioDocument doc;
    doc.Load(Ramp(frames));
    doc.SetSelection({10, 20});
    // Records one step before the stopped edits, which lets the end of the test tell whether they
    // added another.
    doc.Amplify(3.0f, {});
    const TPcmBuffer before = doc.Audio();
    int reports = 0;
    // Stops an edit by throwing out of its progress callback, after the first report has let part
    // of the work go by.
    const TProgress stopAtSecond = [&](int64_t done, int64_t total) {
        EXPECT_LE(done, total);
        if (++reports == 2)
            throw TOperationStopped{};
    };
    const TPcmBuffer clip = Ramp(frames);
    const std::function<void()> edits[] = {
        [&] { doc.Paste(clip, stopAtSecond); },
        [&] { doc.PasteMix(clip, 1, 1, stopAtSecond); },
        [&] { doc.MixIn(clip, 1, 1, stopAtSecond); },
        [&] {
            // Ten selected frames would be too little work for two reports; an empty selection
            // makes the amplify cover everything.
            doc.SetSelection({0, 0});
            doc.Amplify(0.5f, stopAtSecond);
        },
    };
    for (const auto& edit : edits) {
        reports = 0;
        doc.SetSelection({10, 20});
        EXPECT_THROW(edit(), TOperationStopped);
        EXPECT_EQ(reports, 2);
        EXPECT_EQ(doc.Audio().Samples, before.Samples);
        EXPECT_TRUE(doc.CanUndo());
        EXPECT_FALSE(doc.CanRedo());
        // The summary must match the restored samples too. 32767 is the ramp's top before it
        // wraps, as the amplified frames reach only 57.
        EXPECT_EQ(doc.Summary().Peak(doc.Audio(), 0, 0, doc.Length()).Max, 32767);
    }
    doc.Undo();
    EXPECT_FALSE(doc.CanUndo()) << "a stopped edit records no step";
}

TEST(WaveSummary, PeaksMatchAScanOfTheSamplesAcrossEdits) {
    // A signal with a spike placed so that it falls inside whole groups, blocks and samples.
    const int64_t frames = 3 * TWaveSummary::kBlockFrames * TWaveSummary::kGroupBlocks + 777;
    TPcmBuffer audio{{44100, 2}, TSamples(frames * 2)};
    for (int64_t i = 0; i < frames; ++i) {
        audio.Samples[i * 2] = static_cast<int16_t>((i * 7919) % 20001 - 10000);
        audio.Samples[i * 2 + 1] = static_cast<int16_t>(i % 300);
    }
    TAudioDocument doc;
    doc.Load(audio);
    // Compares the summary's answer with a plain scan of the current samples, for ranges that
    // start and end at uneven places, run past the end or are empty.
    auto check = [&](const char* when) {
        const int64_t length = doc.Length();
        const std::pair<int64_t, int64_t> ranges[] = {{0, length},
                                                      {1, 2},
                                                      {255, 257},
                                                      {100, 70000},
                                                      {65535, 200000},
                                                      {length - 300, length},
                                                      {length - 1, length + 50},
                                                      {500, 500}};
        for (const auto& [first, last] : ranges)
            for (int c = 0; c < 2; ++c) {
                // Stays at its default for the empty range, so Peak must return that same default
                // there.
                TPeak expected;
                for (int64_t i = std::max<int64_t>(first, 0); i < std::min(last, length); ++i)
                    expected.Add(doc.Audio().Samples[i * 2 + c]);
                const TPeak peak = doc.Summary().Peak(doc.Audio(), c, first, last);
                EXPECT_EQ(peak.Min, expected.Min)
                    << when << " " << first << ".." << last << " ch" << c;
                EXPECT_EQ(peak.Max, expected.Max)
                    << when << " " << first << ".." << last << " ch" << c;
            }
    };
    check("loaded");
    // The edits differ in their effect on length: the delete shifts later frames back, the amplify
    // changes values in place, and the paste shifts frames forward by 300.
    doc.SetSelection({1000, 1100});
    doc.Delete();
    check("after a delete");
    doc.SetSelection({70000, 70010});
    doc.Amplify(3.0f, {});
    check("after an amplify");
    doc.SetSelection({5, 5});
    // Its left samples start at -20000, below the loaded signal's lowest value of -10000, so a
    // stale minimum would show.
    doc.Paste(Ramp(300, -20000), {});
    check("after a paste");
    // Takes back the paste and the amplify; the delete stays in force.
    doc.Undo();
    doc.Undo();
    check("after undo");
}
