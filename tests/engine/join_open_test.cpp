// Opening an output that joins a task's inputs: the virtual outputs and their streams, the
// task's duration, stream maps, and the refusal of inputs whose streams differ.

#include "engine/EncoderTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace engine;

namespace {

class JoinOpen : public ::testing::Test {
protected:
    void SetUp() override { test::LoadMediaLibraries(); }

    void AddInput(const std::string& name) {
        TOptionsContext context(task.Options);
        const bool lavfi = name.find('=') != std::string::npos;
        ASSERT_GE(task.OpenInputFile(context, lavfi ? "-f lavfi" : "", name, ""), 0)
            << task.LastErrMsg;
    }
    int Output(const std::string& options) {
        TOptionsContext context(task.Options);
        return task.OpenOutputFile(context, options, true, output, "");
    }
    // The open with options fails with message and leaves no output, no join and no file.
    void ExpectRefusedWithNothingLeft(const std::string& options, const std::string& message) {
        EXPECT_EQ(Output(options), -1);
        EXPECT_EQ(task.LastErrMsg, message);
        EXPECT_FALSE(task.Joined);
        EXPECT_TRUE(task.OutputFiles.empty());
        EXPECT_TRUE(task.OutputStreams.empty());
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    // The source of each output stream, by output file.
    std::string Sources() const {
        std::string text;
        for (const auto& ost : task.OutputStreams)
            text += std::to_string(ost->FileIndex) + ":" + std::to_string(ost->SourceIndex) + " ";
        return text;
    }

    test::TTestTask task;
    test::TempFolder folder;
    const std::string output = folder.File("joined.mkv");
    const std::string kVideoAudio = test::MediaFixture(test::kBFramesMp4); // 2 s, v + a
};

} // namespace

TEST_F(JoinOpen, EveryFurtherInputGetsAVirtualOutputSharingTheContext) {
    AddInput(kVideoAudio);
    AddInput(kVideoAudio);
    AddInput(kVideoAudio);
    ASSERT_EQ(Output(""), 0) << task.LastErrMsg;
    EXPECT_TRUE(task.Joined);
    EXPECT_EQ(task.JoinStreamCount, 2);
    ASSERT_EQ(task.OutputFiles.size(), 3u);
    EXPECT_EQ(Sources(), "0:0 0:1 1:2 1:3 2:4 2:5 ");
    for (size_t file = 1; file < 3; ++file) {
        EXPECT_EQ(task.OutputFiles[file]->Ctx.get(), task.OutputFiles[0]->Ctx.get());
        EXPECT_EQ(task.OutputFiles[file]->OstIndex, int(file) * 2);
        EXPECT_EQ(task.OutputStreams[file * 2]->St, task.OutputStreams[0]->St);
        EXPECT_EQ(task.InputStreams[file * 2]->Discard, 0);
    }
    const int64_t one = task.InputFiles[0]->Ctx->duration;
    EXPECT_EQ(task.TotalDuration, 3 * one);
    // A joined task takes no further output.
    EXPECT_EQ(Output(""), -1);
    EXPECT_EQ(task.LastErrMsg, "Cannot join more than one output file.");
}

TEST_F(JoinOpen, StreamMapsChooseTheStreamsOfEachInput) {
    AddInput(kVideoAudio);
    AddInput(kVideoAudio);
    ASSERT_EQ(Output("-map 0:1 -map 1:1"), 0) << task.LastErrMsg;
    EXPECT_EQ(Sources(), "0:1 1:3 ");
    EXPECT_EQ(task.InputStreams[2]->Discard, 1);
}

TEST_F(JoinOpen, InputsWithDifferentStreamsAreRefusedAndLeaveNoOutput) {
    AddInput(kVideoAudio);
    AddInput("testsrc=size=320x240:rate=25:duration=1");
    ExpectRefusedWithNothingLeft("", "Cannot join files with diffrent steams state");
}

// A first input whose sound stream is declared but has no parameters (no packet of it came):
// the automatic choice passes it over, and the later input's sound would be missing from the
// whole output. The open fails naming that stream.
TEST_F(JoinOpen, AFirstInputsStreamWithoutParametersIsRefusedByName) {
    const std::string declared = folder.File("declared.ts");
    test::RunMediaTool("ffmpeg", {"-nostdin",
                                  "-v",
                                  "error",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc=size=160x120:rate=25:duration=1",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "sine=duration=1,atrim=start=5",
                                  "-map",
                                  "0:v",
                                  "-map",
                                  "1:a",
                                  "-c:v",
                                  "mpeg2video",
                                  "-c:a",
                                  "mp2",
                                  QString::fromStdString(declared)});
    AddInput(declared);
    AddInput(test::MediaFixture(test::kTransportStream));
    ExpectRefusedWithNothingLeft(
        "-c copy", "Cannot join files: stream #0:1 (Audio) of input #0 has no codec parameters");
}

TEST_F(JoinOpen, OneInputIsNotJoined) {
    AddInput(kVideoAudio);
    ASSERT_EQ(Output(""), 0);
    EXPECT_FALSE(task.Joined);
    EXPECT_EQ(task.OutputFiles.size(), 1u);
}
