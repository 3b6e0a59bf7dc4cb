// An input seeked to its start time (-ss before the input) starts its sound there: the
// samples between the packet the seek lands on and the start time are trimmed off.

#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

#include "engine/FFDecode.h"
#include "engine/FFEncode.h"

#include <gtest/gtest.h>

TEST(InputSeek, TheSoundStartsAtTheStartTime) {
    test::LoadMediaLibraries();
    test::TempFolder folder;
    // 2 s of H.264 with one key frame at the beginning, and AAC: the seek to 1 s lands at 0 s.
    const std::string clip = test::MediaFixture(test::kBFramesMp4);
    struct Case {
        const char* input;
        const char* output;
        const char* file;
        int64_t duration; // microseconds
    };
    const Case cases[] = {
        {" -ss 00:00:01.000", " -vn -t 00:00:00.500", "seeked.wav", 500000},
        {" -ss 00:00:01.000", " -vn", "to_end.wav", 1000000},
        {"", " -vn -t 00:00:00.500", "from_start.wav", 500000},
    };
    for (const Case& c : cases) {
        engine::TFFEncoder encoder;
        engine::TInputOptions input;
        input.Options = c.input;
        const int task = encoder.AddTask(clip, &input);
        ASSERT_GE(task, 0) << encoder.LastErrMsg;
        engine::TOutputOptions output;
        output.Options = c.output;
        ASSERT_GE(encoder.SetOutput(task, folder.File(c.file), &output), 0) << encoder.LastErrMsg;
        encoder.StartTask(0);

        engine::TFFDecoder decoder;
        ASSERT_TRUE(decoder.LoadFile(folder.File(c.file))) << decoder.LastErrMsg;
        engine::TFileStreamInfo info;
        decoder.GetFileStreamInfo(info);
        EXPECT_NEAR(double(info.Duration), double(c.duration), 30000) << c.file;
    }
}
