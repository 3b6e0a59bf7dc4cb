// The encoder component's task operations, the spelling of the engine's own switches, the
// preview settings handed to tasks and the dispatchers of hooks.
#include "engine/EncoderTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace engine;
using test::TBody;

namespace {

// Each test gets its own folder, clip and encoder. The encoder is built as a member, so it already
// exists when SetUp loads the media libraries.
class EncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::LoadMediaLibraries();
        clip = test::WriteY4m(folder.File("clip.y4m"), "25:1", 2);
    }

    // Declared before the encoder on purpose: members are destroyed in reverse order, so the
    // encoder goes first, while the folder with its files is still there.
    test::TempFolder folder;
    std::string clip;
    test::TTestEncoder encoder;
};

// A switch is matched in any case, but only as a whole word: "-joined" and "-xjoin" stay as they
// are. Other options keep their spelling and place, and blanks at both ends of the string are
// dropped.
TEST(EngineSwitches, AreRespelledOnlyBetweenBlanks) {
    const struct {
        const char* Options;
        const char* Expected;
    } kCases[] = {
        {"-JOIN", "-Join"},
        {"-y -videoInputHook -t 5", "-y -VideoInputHook -t 5"},
        {" -audioinputhook -AUDIOOUTPUTHOOK  ", "-AudioInputHook -AudioOutputHook"},
        {"-frameinputhook -frameoutputhook -videooutputhook",
         "-FrameInputHook -FrameOutputHook -VideoOutputHook"},
        // The blank between two equal switches belongs to the first.
        {"-join -JOIN", "-Join -JOIN"},
        {"-joined -xjoin -join", "-joined -xjoin -Join"},
        {"", ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(NormaliseEngineSwitches(c.Options), c.Expected) << c.Options;
}

TEST_F(EncoderTest, AddTaskFillsAnEmptyFileNameAndRefusesAFileItCannotOpen) {
    std::vector<std::string> probed;
    // The sender here is the task itself, whereas the frame and sample hooks below name the
    // encoder as sender.
    encoder.OnBeforeFindStreamInfo = [&](TObject* sender, AVFormatContext* context) {
        EXPECT_NE(dynamic_cast<test::TScriptedTask*>(sender), nullptr);
        probed.push_back(context->url);
    };
    TInputOptions record;
    InitInputOptions(record);
    // The result is the new task's index, so 0 here and 1 for the next. The record is passed by
    // pointer because its empty FileName is filled in from the argument.
    EXPECT_EQ(encoder.AddTask(clip, &record), 0);
    EXPECT_EQ(record.FileName, clip);
    EXPECT_EQ(probed, std::vector<std::string>{clip});
    EXPECT_EQ(encoder.AddTask(clip), 1);

    // A failed open gives a negative result and adds no task: the count stays at 2, and the
    // message names the file.
    EXPECT_LT(encoder.AddTask(folder.File("missing.y4m")), 0);
    EXPECT_EQ(encoder.GetTaskCount(), 2);
    EXPECT_NE(encoder.LastErrMsg.find("missing.y4m"), std::string::npos) << encoder.LastErrMsg;

    // The same refusal for a further input of an existing task, which keeps the one input it had.
    // An index without a task is different: it throws instead of returning a negative number.
    EXPECT_LT(encoder.AddInput(1, folder.File("missing.y4m")), 0);
    EXPECT_EQ(encoder.Tasks[1]->InputOptions.size(), 1u);
    try {
        encoder.AddInput(5, clip);
        ADD_FAILURE() << "an invalid index was taken";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (5)");
    }
}

TEST_F(EncoderTest, SetOutputBindsHooksAndKeepsEarlierBindings) {
    ASSERT_EQ(encoder.AddTask(clip), 0);
    TOutputOptions options;
    InitOutputOptions(options);
    EXPECT_EQ(options.VideoHookBitsPixel, 32);
    options.VideoInputHook = true;
    ASSERT_EQ(encoder.SetOutput(0, folder.File("a.mkv"), &options), 0) << encoder.LastErrMsg;
    EXPECT_EQ(options.FileName, folder.File("a.mkv"));
    // The first call wrote a.mkv into the record, so the name is emptied before the record is used
    // again for b.mkv.
    options.FileName.clear();
    options.VideoInputHook = false;
    options.FrameOutputHook = true;
    // The result is the output's index within the task. VideoInputHook is off in this second
    // record, yet the binding made by the first output must remain.
    ASSERT_EQ(encoder.SetOutput(0, folder.File("b.mkv"), &options), 1) << encoder.LastErrMsg;
    const test::TScriptedTask& task = *encoder.Tasks[0];
    EXPECT_TRUE(task.OnVideoInputHook);
    EXPECT_TRUE(task.OnFrameOutputHook);
    EXPECT_FALSE(task.OnVideoOutputHook);
    EXPECT_EQ(task.OutputOptions.size(), 2u);

    // The refused pixel size must leave the task untouched, hence still two outputs afterwards.
    options.VideoHookBitsPixel = 12;
    EXPECT_EQ(encoder.SetOutput(0, folder.File("c.mkv"), &options), -1);
    EXPECT_EQ(encoder.LastErrMsg, "Invalid BitsPixel 12");
    EXPECT_EQ(task.OutputOptions.size(), 2u);
}

// The flags add up: preview is 1 and preview bitmap is 2, so both give 3, and switching preview
// off leaves 2. Task 1 is added after both were set and must start with 3.
TEST_F(EncoderTest, PreviewSettingsReachExistingAndNewTasks) {
    ASSERT_EQ(encoder.AddTask(clip), 0);
    encoder.SetPreview(true);
    EXPECT_EQ(encoder.Tasks[0]->PreviewFlags(), 1);
    encoder.SetPreviewBitmap(true);
    ASSERT_EQ(encoder.AddTask(clip), 1);
    EXPECT_EQ(encoder.Tasks[0]->PreviewFlags(), 3);
    EXPECT_EQ(encoder.Tasks[1]->PreviewFlags(), 3);
    encoder.SetPreview(false);
    EXPECT_EQ(encoder.Tasks[1]->PreviewFlags(), 2);
    EXPECT_TRUE(encoder.Tasks[1]->PreviewFlagsChanged());
}

TEST_F(EncoderTest, HooksRunOnTheWorkerAndGiveBackTheirAnswers) {
    std::vector<std::string> calls;
    encoder.OnVideoInputHook = [&](TObject* sender, THookInfo* info) {
        EXPECT_EQ(sender, &encoder);
        calls.push_back("video " + std::to_string(info->TaskIndex) + " " +
                        std::to_string(info->FrameNumber) + " " + std::to_string(info->PTS));
        // Both answers are the opposite of the values that update and stopHook start with below,
        // so the final checks show that they came back through the references.
        info->Update = false;
        info->StopHook = true;
    };
    encoder.OnFrameOutputHook = [&](TObject*, TFrameHookInfo* info) {
        calls.push_back("frame " + std::to_string(info->Width) + "x" +
                        std::to_string(info->Height));
    };
    encoder.OnAudioInputHook = [&](TObject*, int32_t taskIndex, int64_t, const uint8_t*,
                                   int32_t size, int32_t, int32_t, AVSampleFormat) {
        calls.push_back("audio " + std::to_string(taskIndex) + " " + std::to_string(size));
    };
    test::TReportRecorder recorder(encoder);
    // Only task 1 gets hooks and is started, so the index 1 in the recorded calls can't be a mere
    // default of 0.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(encoder.AddTask(clip), i);
        TOutputOptions options;
        options.VideoInputHook = options.FrameOutputHook = options.AudioInputHook = i == 1;
        ASSERT_EQ(encoder.SetOutput(i, folder.File("out.mkv"), &options), 0);
    }
    bool update = true;
    bool stopHook = false;
    encoder.Tasks[1]->BeforeBody = [&](test::TScriptedTask& self) {
        QImage bitmap(4, 4, QImage::Format_RGB32);
        TFFPicture picture;
        self.OnVideoInputHook(&self, bitmap, 40000, 2, update, stopHook);
        // The task passes height before width: 48, 64 is recorded as "64x48".
        self.OnFrameOutputHook(&self, &picture, 0, 48, 64, 1, AV_PIX_FMT_YUV420P);
        self.OnAudioInputHook(&self, 0, nullptr, 4096, 44100, 2, AV_SAMPLE_FMT_S16);
        EXPECT_FALSE(self.OnVideoOutputHook);
    };
    encoder.StartTask(1);
    // The callbacks fill calls without a lock, so it is read only after the final report has
    // arrived.
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(calls, (std::vector<std::string>{"video 1 2 40000", "frame 64x48", "audio 1 4096"}));
    EXPECT_FALSE(update);
    EXPECT_TRUE(stopHook);
}

TEST_F(EncoderTest, ATaskRunsOnlyOnce) {
    test::TReportRecorder recorder(encoder);
    ASSERT_EQ(encoder.AddTask(clip), 0);
    ASSERT_EQ(encoder.SetOutput(0, folder.File("out.mkv")), 0);
    encoder.StartTask(0);
    EXPECT_EQ(encoder.Tasks[0]->Start(false, platform::tpNormal), nullptr);
    encoder.Tasks[0]->Stop(true);
    // A second accepted start would make this 2.
    EXPECT_EQ(encoder.Probe.Started, 1);
    EXPECT_EQ(recorder.Reports().size(), 2u);
}

} // namespace
