// A task's frame processing over real frames: the order of the input-side and output-side
// hooks, writing back or not, stopping a hook, plug-ins, deinterlacing with its held-back
// frame, buffers of its own for every hooked frame, and the preview's rate and targets.

#include "engine/EngineTestSupport.h"
#include "support/TestSupport.h"

#include "engine/FFClock.h"
#include "engine/FrameHooks.h"
#include "engine/Previewer.h"
#include "platform/rtl/Format.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <thread>

using namespace engine;
using platform::Format;

namespace {

// The plug-in tests append the arguments to this path, so the whole text goes to AddPlugin as one
// string.
const std::string kInvert = std::string(VANTREL_VHOOK_FOLDER) + "/libvantrel_vhook_invert.so";

// A 4:2:0 frame of one luma value and neutral chroma.
TAVFramePtr GrayFrame(int luma, int64_t pts = 0, int width = 32, int height = 16) {
    // The buffers are reference counted, which lets a test keep a second reference as a decoder or
    // encoder would. The pts counts in the stream's time base.
    TAVFramePtr frame(FFAVUtil.av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(FFAVUtil.av_frame_get_buffer(frame.get(), 0), 0);
    for (int plane = 0; plane < 3; ++plane) {
        // Planes 1 and 2 have half the rows: 8 for a frame of 16. Height and width are expected to
        // be even.
        const int rows = plane ? height / 2 : height;
        for (int y = 0; y < rows; ++y)
            std::memset(frame->data[plane] + y * frame->linesize[plane], plane ? 128 : luma,
                        size_t(frame->linesize[plane]));
    }
    frame->pts = pts;
    return frame;
}

// Reads the middle pixel, column 16 of row 8 in a 32x16 frame. One sample stands for the picture
// because GrayFrame and the hooks here treat all pixels alike.
int Luma(const AVFrame& frame) {
    return frame.data[0][frame.linesize[0] * (frame.height / 2) + frame.width / 2];
}

// Turns a gray of 40 into about 255 - 40 = 215. The tests that go through a bitmap allow a
// difference of 3 for the rounding between YUV and RGB.
void Invert(platform::TBitmap& bitmap) {
    bitmap.Image().invertPixels();
}

// Feeds made-up frames to the hooks without a decoder: the fixture supplies the stream, its time
// base and the frame count that decoding would otherwise keep.
class FrameHooks : public ::testing::Test {
protected:
    FrameHooks() {
        // One tick is 1/25 s, so a pts of 1 reaches the hooks as 40000 microseconds and a pts of
        // 25 as 1000000.
        fStream.time_base = {1, 25};
        fInput.St = &fStream;
    }

    // Hands each frame to the input side and answers the lumas that reach the filters.
    std::vector<int> Input(const std::vector<TAVFramePtr>& frames, bool flush = true) {
        std::vector<int> reached;
        const auto sink = [&](AVFrame& frame) {
            reached.push_back(Luma(frame));
            return 0;
        };
        for (const TAVFramePtr& frame : frames) {
            // Counted up before the call, because the hooks report this count as the frame's
            // number, starting at 1.
            ++fInput.DecodedFrameCount;
            EXPECT_EQ(fHooks.ProcessInput(fInput, *frame, sink), 0);
        }
        // Flushing brings out a frame that deinterlacing still holds; pass false to see what
        // arrives before the end.
        if (flush) {
            EXPECT_EQ(fHooks.FlushInput(fInput, sink), 0);
        }
        return reached;
    }

    // The order of these members matters: the libraries are loaded before the task exists and
    // released after it, and the hooks are built on a task that is already there.
    test::TMediaLibraries fLibraries;
    test::TTestTask fTask;
    TFrameHooks fHooks{fTask};
    AVStream fStream{};
    TInputStream fInput;
};

} // namespace

TEST_F(FrameHooks, InputSideRunsTheFrameHookThenTheVideoHookAndFeedsTheResult) {
    std::vector<std::string> calls;
    // The hook gets the height before the width; the text below turns them round to read 32x16.
    // The last number is the pixel format, 0 for YUV420P.
    fHooks.FrameInputHook = [&](TFFPicture* picture, int64_t pts, int32_t height, int32_t width,
                                int32_t number, int32_t format) {
        calls.push_back(Format("frame %d %d %dx%d %lld %d", number, picture->data[0][0], width,
                               height, (long long)pts, format));
    };
    // This hook leaves both flags untouched, and its inverted picture is still fed on: writing
    // back is what happens unless the hook says otherwise.
    fHooks.VideoInputHook = [&](platform::TBitmap& bitmap, int64_t pts, int32_t number, bool&,
                                bool&) {
        calls.push_back(Format("video %d %d %lld", number, bitmap.BitsPerPixel(), (long long)pts));
        Invert(bitmap);
    };
    // The decoder still holds the first frame: it must stay as it was.
    std::vector<TAVFramePtr> frames;
    frames.push_back(GrayFrame(40, 0));
    frames.push_back(GrayFrame(40, 25));
    // A second reference to the same buffers: inverting the first frame in place would show here.
    TAVFramePtr held(FFAVUtil.av_frame_alloc());
    FFAVUtil.av_frame_ref(held.get(), frames[0].get());

    const std::vector<int> reached = Input(frames);
    ASSERT_EQ(reached.size(), 2u);
    EXPECT_NEAR(reached[0], 255 - 40, 3);
    EXPECT_EQ(Luma(*held), 40);
    // The frame hook sees 40, the luma before the video hook inverts it, which fixes the order
    // within each frame. The time of the second is 25 ticks of 1/25 s, 1000000 microseconds.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"frame 1 40 32x16 0 0", "video 1 32 0",
                                        "frame 2 40 32x16 1000000 0", "video 2 32 1000000"}));
}

// A video hook alone only reads the frame: the frame is copied only to be written back, into
// buffers of its own, and a frame that is not written back goes on as it came.
TEST_F(FrameHooks, AVideoHookAloneWritesBackIntoBuffersOfItsOwnOnly) {
    bool update = true;
    // Reads the local flag by reference, so that one hook serves the rounds with and without
    // writing back.
    const auto hook = [&](platform::TBitmap& bitmap, int64_t, int32_t, bool& doUpdate, bool&) {
        Invert(bitmap);
        doUpdate = update;
    };
    for (const bool input : {true, false}) {
        // One side is hooked at a time and the other cleared, so each round sees the work of a
        // single hook.
        fHooks.VideoInputHook = input ? TFrameHooks::TVideoHook(hook) : nullptr;
        fHooks.VideoOutputHook = input ? nullptr : TFrameHooks::TVideoHook(hook);
        for (const bool written : {true, false}) {
            SCOPED_TRACE(Format("%s side, %s", input ? "input" : "output",
                                written ? "update" : "no update"));
            update = written;
            // Held by the decoder, or by a filter.
            TAVFramePtr frame = GrayFrame(40);
            TAVFramePtr held(FFAVUtil.av_frame_alloc());
            FFAVUtil.av_frame_ref(held.get(), frame.get());
            // Read after the call has returned, so the frame handed to the sink has to outlive
            // ProcessInput.
            const AVFrame* reached = nullptr;
            if (input) {
                ++fInput.DecodedFrameCount;
                EXPECT_EQ(fHooks.ProcessInput(fInput, *frame,
                                              [&](AVFrame& out) {
                                                  reached = &out;
                                                  return 0;
                                              }),
                          0);
            } else {
                reached = &fHooks.ProcessOutput(*frame, 0, 1);
            }
            ASSERT_NE(reached, nullptr);
            EXPECT_EQ(Luma(*held), 40);
            if (written) {
                EXPECT_NEAR(Luma(*reached), 255 - 40, 3);
                // Writing back needs other buffers, since the held reference still shares the
                // first ones.
                EXPECT_NE(reached->data[0], held->data[0]);
            } else {
                // The hook inverted its bitmap all the same; equal pointers show that this never
                // touched the frame and that no copy was made.
                EXPECT_EQ(reached->data[0], held->data[0]);
            }
        }
    }
}

TEST_F(FrameHooks, AStoppingHookIsCalledOnceAndPlugInsRunOnlyWithoutAVideoInputHook) {
    ASSERT_EQ(fHooks.AddPlugin(kInvert + " arg"), 0);
    int calls = 0;
    fHooks.VideoInputHook = [&](platform::TBitmap&, int64_t, int32_t, bool& update,
                                bool& stopHook) {
        ++calls;
        // Without writing back, the first frame must pass as 40, although a plug-in that would
        // invert it is already loaded.
        update = false;
        stopHook = true;
    };
    std::vector<TAVFramePtr> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(GrayFrame(40, i));
    // The hook leaves the first frame alone and stops; the plug-in then takes over.
    EXPECT_EQ(Input(frames), (std::vector<int>{40, 215, 215}));
    EXPECT_EQ(calls, 1);
    // Stopping clears the hook itself, and that is the condition for the plug-ins to run on the
    // second and third frame.
    EXPECT_FALSE(fHooks.VideoInputHook);
}

TEST_F(FrameHooks, OutputSideRunsTheVideoHookThenTheFrameHookOnACopyOfItsOwn) {
    std::vector<std::string> calls;
    bool update = true;
    fHooks.VideoOutputHook = [&](platform::TBitmap& bitmap, int64_t pts, int32_t number,
                                 bool& doUpdate, bool&) {
        calls.push_back(Format("video %d %lld", number, (long long)pts));
        Invert(bitmap);
        doUpdate = update;
    };
    fHooks.FrameOutputHook = [&](TFFPicture* picture, int64_t, int32_t, int32_t, int32_t number,
                                 int32_t) {
        // Notes whether the picture is bright: the inverted 215 gives 1, the original 40 gives 0.
        // So the log also shows that the frame hook runs after the video hook's result is in
        // place.
        calls.push_back(Format("frame %d %d", number, picture->data[0][0] > 128 ? 1 : 0));
    };
    TAVFramePtr filtered = GrayFrame(40);

    AVFrame& first = fHooks.ProcessOutput(*filtered, 40000, 1);
    EXPECT_NE(&first, filtered.get());
    EXPECT_NEAR(Luma(first), 215, 3);
    EXPECT_EQ(Luma(*filtered), 40); // a duplicate is hooked from the filtered frame again
    // Stands for an encoder that still holds the first output while the next frame is hooked.
    TAVFramePtr encoderHeld(FFAVUtil.av_frame_alloc());
    FFAVUtil.av_frame_ref(encoderHeld.get(), &first);

    update = false; // not written back: the frame is encoded as it came
    AVFrame& second = fHooks.ProcessOutput(*filtered, 80000, 2);
    EXPECT_EQ(Luma(second), 40);
    // Writing into the buffers of the first output again would change a picture the encoder has
    // not finished with. Unlike a video hook alone, a frame hook gets a copy even when nothing is
    // written back, as it may change the picture it is given.
    EXPECT_NE(second.data[0], encoderHeld->data[0]);
    EXPECT_NEAR(Luma(*encoderHeld), 215, 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"video 1 40000", "frame 1 1", "video 2 80000",
                                               "frame 2 0"}));

    // Without output hooks nothing is copied.
    fHooks.VideoOutputHook = nullptr;
    fHooks.FrameOutputHook = nullptr;
    // The same address: the filtered frame itself is passed on.
    EXPECT_EQ(&fHooks.ProcessOutput(*filtered, 0, 3), filtered.get());
}

TEST_F(FrameHooks, DeinterlacingHoldsOneFrameBackAndTheHooksTakeItsOutput) {
    fTask.DoDeinterlace = 1;
    std::vector<int64_t> hooked;
    // Packs number and time into one value: 200040000 is frame 2 at 40000 microseconds. The
    // product is computed in 32 bits, which is enough for the three frames here.
    fHooks.FrameInputHook = [&](TFFPicture*, int64_t pts, int32_t, int32_t, int32_t number,
                                int32_t) { hooked.push_back(number * 100000000 + pts); };
    std::vector<TAVFramePtr> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(GrayFrame(60 + i * 20, i));
    // Three frames go in and two come out, as the last waits for a successor; the flush on the
    // next line, with no new frames, releases it.
    EXPECT_EQ(Input(frames, false).size(), 2u);
    EXPECT_EQ(Input({}, true).size(), 1u);
    // Although the output lags by one frame, each number keeps its own time: 1 with 0, 2 with
    // 40000, 3 with 80000.
    EXPECT_EQ(hooked, (std::vector<int64_t>{100000000, 200040000, 300080000}));
}

TEST_F(FrameHooks, BitDepthsAndPlugInFailures) {
    // One setting for both sides, so input and output hooks get bitmaps of the same depth.
    fHooks.SetVideoHookBitsPixel(24);
    EXPECT_EQ(fHooks.InputConverter().BitsPixel(), 24);
    EXPECT_EQ(fHooks.OutputConverter().BitsPixel(), 24);
    try {
        fHooks.SetVideoHookBitsPixel(12);
        ADD_FAILURE() << "12 was taken";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Invalid BitsPixel 12");
    }
    try {
        // The library loads but refuses these arguments. The error must quote the whole text as it
        // was given, and the list of plug-ins must stay empty.
        fHooks.AddPlugin(kInvert + "|fail|x y");
        ADD_FAILURE() << "a failing Configure was taken";
    } catch (const FFmpegException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to add video hook function: " + kInvert + "|fail|x y");
    }
    EXPECT_TRUE(fHooks.Plugins.Empty());
}

TEST_F(FrameHooks, PreviewBitmapAboutEveryHundredMillisecondsOutsideTheLock) {
    std::vector<int32_t> previewed;
    bool lockFree = true;
    fHooks.OnPreviewBitmap = [&](const platform::TBitmap& bitmap, int64_t, int32_t number) {
        previewed.push_back(number);
        EXPECT_EQ(bitmap.Width(), 32);
        EXPECT_EQ(bitmap.Height(), 16);
        // Only tries the lock: if it were held during the event, a blocking lock would hang the
        // test, while this one records false, and lockFree then stays false.
        std::unique_lock lock(FFPreviewLock(), std::try_to_lock);
        lockFree = lockFree && lock.owns_lock();
    };
    // Both targets are asked for at once, to show which one gets the picture.
    fHooks.SetPreviewFlagsLocked(kPreviewBitmap | kPreviewWindow);
    TAVFramePtr frame = GrayFrame(40);
    // This clock moves by Advance alone, so the count of previews does not depend on how fast the
    // machine runs.
    TFFManualClock clock;
    for (int i = 1; i <= 25; ++i) {
        fHooks.ProcessOutput(*frame, i * 40000, i);
        clock.Advance(40000);
    }
    // 1 s of frames every 40 ms: the first, then every third frame (120 ms is the first step
    // past 100 ms); the event beats the window.
    EXPECT_EQ(previewed, (std::vector<int32_t>{1, 4, 7, 10, 13, 16, 19, 22, 25}));
    EXPECT_TRUE(lockFree);
    // The event took the pictures, so no previewer was ever created for the window.
    EXPECT_EQ(fHooks.Previewer(), nullptr);
}

TEST_F(FrameHooks, PreviewWindowUntilTheUserClosesIt) {
    // No waiting time between previews, so that each of the two frames is due.
    fHooks.PreviewInterval = 0;
    fHooks.SetPreviewFlagsLocked(kPreviewWindow);
    TAVFramePtr frame = GrayFrame(40, 0, 48, 24);
    // Frames come from a worker thread, while widgets may be created in the main thread only.
    // Joining before any events are processed also shows that ProcessOutput does not wait for the
    // window; otherwise the test would hang here.
    std::thread worker([&] { fHooks.ProcessOutput(*frame, 2000000, 1); });
    worker.join();
    ASSERT_NE(fHooks.Previewer(), nullptr);
    // The window appears once the main thread handles its events, so the previewer exists earlier
    // than its window.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fHooks.Previewer()->Window(); }));
    QWidget* window = QApplication::topLevelWidgets().last();
    EXPECT_EQ(window->size(), QSize(48, 24));
    EXPECT_EQ(window->windowTitle(), "00:00:02.005");

    window->close();
    // Another frame is needed to show the effect: it must not open the window again but leave the
    // preview switched off and the previewer gone.
    std::thread later([&] { fHooks.ProcessOutput(*frame, 2040000, 2); });
    later.join();
    EXPECT_EQ(fHooks.PreviewFlags(), 0);
    EXPECT_EQ(fHooks.Previewer(), nullptr);
}
