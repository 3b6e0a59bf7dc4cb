// Run control of the encoder with scripted conversion bodies: one report per task and the final
// report last, the concurrency bound, foreground runs, stops, failures, refusals, destruction
// during a run, and the removal of an output file that stayed empty.
#include "engine/EncoderTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "support/TestSupport.h"

#include "engine/FFLog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <set>
#include <unistd.h>

using namespace engine;
using test::TBody;

namespace {

// The whole content of a file; empty when it cannot be read.
std::string FileBytes(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::thread::id GuiThreadId() {
    static const std::thread::id id = std::this_thread::get_id(); // tests start on it
    return id;
}

class RunControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiThreadId();
        test::LoadMediaLibraries();
        clip = test::WriteY4m(folder.File("clip.y4m"), "25:1", 2);
    }

    // Adds one task per body to target; with an output unless withOutput is false.
    void AddTasks(test::TTestEncoder& target, const std::vector<TBody>& bodies,
                  bool withOutput = true) {
        for (TBody body : bodies) {
            target.NextBody = body;
            const int index = target.AddTask(clip);
            ASSERT_GE(index, 0) << target.LastErrMsg;
            if (withOutput) {
                ASSERT_GE(target.SetOutput(index, OutputName(index)), 0) << target.LastErrMsg;
            }
        }
    }
    void AddTasks(const std::vector<TBody>& bodies, bool withOutput = true) {
        AddTasks(encoder, bodies, withOutput);
    }
    std::string OutputName(int index) const {
        return folder.File("out" + std::to_string(index) + ".mkv");
    }

    // Each task index once, in any order, then the final report.
    static void ExpectOneReportPerTaskThenFinal(const std::vector<TTerminateInfo>& reports,
                                                int taskCount) {
        ASSERT_EQ(reports.size(), static_cast<size_t>(taskCount + 1));
        std::multiset<int> indexes;
        for (size_t i = 0; i + 1 < reports.size(); ++i)
            indexes.insert(reports[i].TaskIndex);
        for (int task = 0; task < taskCount; ++task)
            EXPECT_EQ(indexes.count(task), 1u) << "task " << task;
        const TTerminateInfo& last = reports.back();
        EXPECT_EQ(last.TaskIndex, -1);
        EXPECT_TRUE(last.Finished);
        EXPECT_FALSE(last.ExceptionRaised);
        EXPECT_EQ(last.ExceptionMsg, "");
    }

    test::TempFolder folder;
    std::string clip;
    test::TTestEncoder encoder;
    test::TReportRecorder recorder{encoder};
};

TEST_F(RunControlTest, BackgroundRunsRespectTheConcurrencyBound) {
    const struct {
        int Count;
        int Tasks;
        int MaxRunning;
    } kCases[] = {{5, 3, 3}, {1, 3, 1}, {2, 5, 2}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Count);
        test::TTestEncoder run;
        test::TReportRecorder reports(run);
        AddTasks(run, std::vector<TBody>(c.Tasks, TBody::Finish));
        // Each body waits for company up to the bound (or until every task has started), so
        // that the bound is reached however slowly threads start.
        for (test::TScriptedTask* task : run.Tasks) {
            task->BeforeBody = [&run, &c](test::TScriptedTask&) {
                test::WaitUntil([&] {
                    return run.Probe.Running >= c.MaxRunning || run.Probe.Started == c.Tasks;
                });
            };
        }
        run.StartTask(c.Count);
        ASSERT_TRUE(reports.WaitForFinal());
        EXPECT_EQ(run.Probe.MaxRunning, c.MaxRunning);
        ExpectOneReportPerTaskThenFinal(reports.Reports(), c.Tasks);
        for (std::thread::id thread : reports.Threads())
            EXPECT_EQ(thread, GuiThreadId());
        for (const test::TScriptedTask* task : run.Tasks)
            EXPECT_NE(task->RunThread, GuiThreadId());
    }
}

TEST_F(RunControlTest, ForegroundRunEndsEveryTaskBeforeReturning) {
    AddTasks({TBody::Finish, TBody::FailWhileRunning, TBody::Finish});
    encoder.StartTask(0);
    const std::vector<TTerminateInfo> reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(reports[i].TaskIndex, i);
    EXPECT_TRUE(reports[0].Finished);
    EXPECT_FALSE(reports[1].Finished);
    EXPECT_TRUE(reports[1].ExceptionRaised);
    EXPECT_EQ(reports[1].ExceptionMsg, "write failed");
    EXPECT_TRUE(reports[2].Finished);
    EXPECT_EQ(reports[3].TaskIndex, -1);
    for (const test::TScriptedTask* task : encoder.Tasks)
        EXPECT_EQ(task->RunThread, GuiThreadId());
}

TEST_F(RunControlTest, ReportsComeOncePerTaskAndTheFinalLastAcrossManyRuns) {
    // Short bodies and an immediate stop in every other run race the starts of tasks.
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        test::TTestEncoder racing;
        test::TReportRecorder reports(racing);
        AddTasks(racing,
                 {TBody::Finish, TBody::Sleep, TBody::FailAtStart, TBody::Finish, TBody::Sleep});
        for (test::TScriptedTask* task : racing.Tasks)
            task->SleepTime = std::chrono::milliseconds(1);
        racing.StartTask(1 + run % 3);
        if (run % 2)
            racing.Stop(false);
        ASSERT_TRUE(reports.WaitForFinal());
        ExpectOneReportPerTaskThenFinal(reports.Reports(), 5);
        racing.ClearTasks();
    }
}

TEST_F(RunControlTest, WaitingStopWithTwoOfFiveStarted) {
    AddTasks({TBody::WaitForStop, TBody::WaitForStop, TBody::WaitForStop, TBody::WaitForStop,
              TBody::WaitForStop});
    encoder.StartTask(2);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return encoder.Probe.Running == 2; }));
    encoder.Stop(true);
    EXPECT_TRUE(encoder.Tasks[0]->Terminated());
    EXPECT_TRUE(encoder.Tasks[1]->Terminated());
    ASSERT_TRUE(recorder.WaitForFinal());
    const std::vector<TTerminateInfo> reports = recorder.Reports();
    ExpectOneReportPerTaskThenFinal(reports, 5);
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_FALSE(reports[i].Finished);
        EXPECT_FALSE(reports[i].ExceptionRaised);
    }
    EXPECT_EQ(encoder.Probe.Started, 2);
}

TEST_F(RunControlTest, AWaitingStopServesTheHandlersThatWorkersWaitFor) {
    // The application's Cancel: a waiting stop on the GUI thread while every worker is calling
    // a progress handler there.
    std::atomic<int> calls{0};
    encoder.OnProgress = [&](TObject*, TProgressInfo*) { ++calls; };
    AddTasks({TBody::WaitForStop, TBody::WaitForStop, TBody::WaitForStop});
    for (test::TScriptedTask* task : encoder.Tasks) {
        task->BeforeBody = [](test::TScriptedTask& self) {
            while (!self.StopRequested)
                self.OnProgress(&self, TTranscodeProgress{});
        };
    }
    encoder.StartTask(3);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return encoder.Probe.Started == 3; }));
    const int before = calls;
    encoder.Stop(true);
    for (const test::TScriptedTask* task : encoder.Tasks)
        EXPECT_TRUE(task->Terminated());
    EXPECT_GT(calls, before);
    ASSERT_TRUE(recorder.WaitForFinal());
    ExpectOneReportPerTaskThenFinal(recorder.Reports(), 3);
}

TEST_F(RunControlTest, TasksThatCannotStartAllReport) {
    AddTasks({TBody::Finish, TBody::Finish, TBody::Finish}, /*withOutput=*/false);
    encoder.StartTask(1);
    ASSERT_TRUE(recorder.WaitForFinal());
    const std::vector<TTerminateInfo> reports = recorder.Reports();
    ExpectOneReportPerTaskThenFinal(reports, 3);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(reports[i].ExceptionRaised);
        EXPECT_EQ(reports[i].ExceptionMsg, "At least one output file must be specified");
    }
    EXPECT_EQ(encoder.Probe.Started, 0);
}

TEST_F(RunControlTest, AFailingFirstTaskDoesNotStopTheSecond) {
    AddTasks({TBody::FailAtStart, TBody::Finish});
    encoder.StartTask(1);
    ASSERT_TRUE(recorder.WaitForFinal());
    const std::vector<TTerminateInfo> reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].TaskIndex, 0);
    EXPECT_TRUE(reports[0].ExceptionRaised);
    EXPECT_EQ(reports[0].ExceptionMsg, "set-up failed");
    EXPECT_EQ(reports[1].TaskIndex, 1);
    EXPECT_TRUE(reports[1].Finished);
    EXPECT_FALSE(reports[1].ExceptionRaised);
}

TEST_F(RunControlTest, OperationsAreRefusedFromTheStartUntilClearTasks) {
    AddTasks({TBody::WaitForStop});
    encoder.StartTask(1);
    EXPECT_THROW(
        {
            try {
                encoder.ClearTasks();
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "Cannot ClearTasks while working.");
                throw;
            }
        },
        std::exception);
    encoder.Stop(true);
    ASSERT_TRUE(recorder.WaitForFinal());

    const std::vector<std::pair<const char*, std::function<void()>>> kRefused = {
        {"AddTask", [&] { encoder.AddTask(clip); }},
        {"AddInput", [&] { encoder.AddInput(0, clip); }},
        {"SetOutput", [&] { encoder.SetOutput(0, OutputName(1)); }},
        {"RemoveTask", [&] { encoder.RemoveTask(0); }},
        {"StartTask", [&] { encoder.StartTask(1); }},
    };
    for (const auto& [name, operation] : kRefused) {
        try {
            operation();
            ADD_FAILURE() << name << " was not refused";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), std::string("Cannot ") + name + " while working.");
        }
    }
    encoder.ClearTasks();
    EXPECT_EQ(encoder.GetTaskCount(), 0);
    EXPECT_EQ(encoder.AddTask(clip), 0);
}

TEST_F(RunControlTest, TheFinalHandlerMayClearTheTasksOnlyOutsideTheRun) {
    bool cleared = false;
    std::string refusal;
    encoder.OnTerminate = [&](TObject*, const TTerminateInfo& info) {
        if (info.TaskIndex != -1)
            return;
        try {
            encoder.ClearTasks();
            cleared = true;
        } catch (const std::exception& e) {
            refusal = e.what();
        }
    };
    // Background: the final report reaches the GUI thread when the workers are through.
    AddTasks({TBody::Finish, TBody::Finish});
    encoder.StartTask(2);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return cleared || !refusal.empty(); }));
    EXPECT_TRUE(cleared) << refusal;
    EXPECT_EQ(encoder.GetTaskCount(), 0);
    // Foreground: the handler runs inside StartTask, within the task that ended last.
    AddTasks({TBody::Finish});
    encoder.StartTask(0);
    EXPECT_EQ(refusal, "Cannot ClearTasks while working.");
    encoder.ClearTasks();
}

TEST_F(RunControlTest, AnEmptyListEndsTheRunAtOnce) {
    encoder.StartTask(5);
    ASSERT_TRUE(recorder.WaitForFinal());
    ASSERT_EQ(recorder.Reports().size(), 1u);
    encoder.ClearTasks();
    encoder.StartTask(0);
    EXPECT_EQ(recorder.Reports().size(), 2u);
}

TEST_F(RunControlTest, HandlersRunOnTheWorkerWithoutTheGuiThread) {
    encoder.TriggerEventInMainThread = false;
    std::atomic<int> progressCalls{0};
    std::atomic<bool> progressOnWorker{true};
    encoder.OnProgress = [&](TObject* sender, TProgressInfo* info) {
        EXPECT_EQ(sender, &encoder);
        EXPECT_EQ(info->FileIndex, 7);
        progressOnWorker = progressOnWorker && std::this_thread::get_id() != GuiThreadId();
        ++progressCalls;
    };
    AddTasks({TBody::Finish, TBody::Finish});
    for (test::TScriptedTask* task : encoder.Tasks) {
        task->BeforeBody = [](test::TScriptedTask& self) {
            TTranscodeProgress values;
            values.FileIndex = 7;
            self.OnProgress(&self, values);
        };
    }
    encoder.StartTask(2);
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(progressCalls, 2);
    EXPECT_TRUE(progressOnWorker);
    ExpectOneReportPerTaskThenFinal(recorder.Reports(), 2);
    for (std::thread::id thread : recorder.Threads())
        EXPECT_NE(thread, GuiThreadId());
}

TEST_F(RunControlTest, ProgressReachesTheGuiThreadWithTheTaskIndex) {
    encoder.SetProgressInterval(50);
    EXPECT_EQ(encoder.ProgressInterval(), 100);
    std::vector<int> indexes;
    encoder.OnProgress = [&](TObject*, TProgressInfo* info) {
        EXPECT_EQ(std::this_thread::get_id(), GuiThreadId());
        indexes.push_back(info->TaskIndex);
    };
    AddTasks({TBody::Finish, TBody::Finish});
    encoder.Tasks[1]->BeforeBody = [](test::TScriptedTask& self) {
        EXPECT_EQ(self.ProgressInterval, 100000);
        self.OnProgress(&self, TTranscodeProgress{});
    };
    encoder.StartTask(2);
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(indexes, std::vector<int>{1});
}

TEST_F(RunControlTest, DestroyingARunningEncoderStopsAndJoinsItsWorkers) {
    // Workers keep calling a progress handler on the GUI thread while the encoder goes away.
    auto running = std::make_unique<test::TTestEncoder>();
    std::atomic<bool> destroying{false};
    std::atomic<int> lateCalls{0};
    running->OnProgress = [&](TObject*, TProgressInfo*) { lateCalls += destroying ? 1 : 0; };
    running->OnTerminate = [&](TObject*, const TTerminateInfo&) {
        lateCalls += destroying ? 1 : 0;
    };
    AddTasks(*running, std::vector<TBody>(4, TBody::WaitForStop));
    for (test::TScriptedTask* task : running->Tasks) {
        task->BeforeBody = [](test::TScriptedTask& self) {
            while (!self.StopRequested)
                self.OnProgress(&self, TTranscodeProgress{});
        };
    }
    running->StartTask(3);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return running->Probe.Started == 3; }));
    destroying = true;
    running.reset();
    // Reports posted before the destruction are dropped, not delivered to freed memory.
    QCoreApplication::processEvents();
    EXPECT_EQ(lateCalls, 0);
}

TEST_F(RunControlTest, AnOutputLeftEmptyIsDeletedOnlyWhenTheTaskCreatedIt) {
    const std::string existing = folder.File("existing.mkv");
    std::ofstream(existing).close();
    const std::string written = folder.File("written.mkv");
    const std::string created = folder.File("created.mkv");
    const std::vector<std::pair<std::string, bool>> kOutputs = {
        {created, false}, {existing, true}, {written, true}};
    for (size_t i = 0; i < kOutputs.size(); ++i) {
        ASSERT_EQ(encoder.AddTask(clip), static_cast<int>(i));
        ASSERT_EQ(encoder.SetOutput(static_cast<int>(i), kOutputs[i].first), 0)
            << encoder.LastErrMsg;
    }
    // Each scripted conversion opens its output as a run does when it starts writing; the
    // third writes its "header" and data.
    for (size_t i = 0; i < kOutputs.size(); ++i) {
        encoder.Tasks[i]->BeforeBody = [&, i](test::TScriptedTask& task) {
            EXPECT_EQ(task.OpenOutputTargets(), 0) << task.LastErrMsg;
            if (kOutputs[i].first == written) {
                std::ofstream(written) << "data";
                task.OutputFiles[0]->HeaderWritten = true;
            }
        };
    }
    encoder.StartTask(0);
    for (const auto& [name, kept] : kOutputs)
        EXPECT_EQ(std::filesystem::exists(name), kept) << name;
}

// The sizes of the windows shown while it lives, so that previews are seen to have been there.
// Windows are shown on the GUI thread; any thread may read the sizes or wait for them.
class TShownWindows : public QObject {
public:
    TShownWindows() { qApp->installEventFilter(this); }
    ~TShownWindows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow()) {
            {
                std::lock_guard guard(fLock);
                fSizes.push_back(static_cast<QWidget*>(object)->size());
            }
            fShown.notify_all();
        }
        return false;
    }
    std::vector<QSize> Sizes() const {
        std::lock_guard guard(fLock);
        return fSizes;
    }
    // Waits until a window of each of the sizes has been shown; false after the timeout.
    bool WaitForAll(const std::vector<QSize>& sizes, std::chrono::milliseconds timeout) {
        std::unique_lock lock(fLock);
        return fShown.wait_for(lock, timeout, [&] {
            return std::all_of(sizes.begin(), sizes.end(), [&](const QSize& size) {
                return std::find(fSizes.begin(), fSizes.end(), size) != fSizes.end();
            });
        });
    }
    // Waits until some window has been shown; false after the timeout.
    bool WaitForAny(std::chrono::milliseconds timeout) {
        std::unique_lock lock(fLock);
        return fShown.wait_for(lock, timeout, [&] { return !fSizes.empty(); });
    }

private:
    mutable std::mutex fLock;
    std::condition_variable fShown;
    std::vector<QSize> fSizes;
};

// The sizes of the windows on screen now.
std::vector<QSize> VisibleWindows() {
    std::vector<QSize> sizes;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            sizes.push_back(window->size());
    }
    return sizes;
}

// Counts the tasks whose end has been reported to the encoder (their reports queued), and
// calls Hold with the number of each frame a task encodes, on that task's thread: outside the
// lock that lets one hook event of the encoder through at a time.
class TEndCountingEncoder : public TCustomEncoder {
public:
    ~TEndCountingEncoder() override { StopAndJoinAll(); }
    std::atomic<int> Ended{0};
    std::function<void(int32_t frameNumber)> Hold;

protected:
    void DoTerminate(TCustomFFmpeg* task) override {
        TCustomEncoder::DoTerminate(task);
        ++Ended;
    }
    void DoFrameOutputHook(TCustomFFmpeg*, TFFPicture*, int64_t, int32_t, int32_t,
                           int32_t frameNumber, int32_t) override {
        Hold(frameNumber);
    }
};

// The end of a run lets go of the preview window and the video hook plug-ins before the task's
// terminate event, not when the task list is cleared. The task is held at its second frame
// until its window has come up, so that the window is seen however busy the machine.
TEST_F(RunControlTest, TheEndOfARunReleasesPreviewAndPlugInsBeforeItsReport) {
    TShownWindows shown;
    const auto visibleWindows = [] { return VisibleWindows().size(); };
    const std::string plugin = test::VideoHookPlugin("libvantrel_vhook_invert.so");
    TEndCountingEncoder real;
    real.SetPreview(true);
    ASSERT_EQ(real.AddTask(clip), 0) << real.LastErrMsg;
    TOutputOptions output;
    output.Options = "-c:v ffv1 -vhook " + plugin;
    output.FrameOutputHook = true;
    std::atomic<bool> windowMissing = false;
    real.Hold = [&](int32_t frameNumber) {
        if (frameNumber == 2 && !shown.WaitForAny(std::chrono::seconds(20)))
            windowMissing = true;
    };
    ASSERT_EQ(real.SetOutput(0, OutputName(0), &output), 0) << real.LastErrMsg;
    const int releasedBefore = test::PluginValue<int>(plugin, "ReleaseCalls");
    const auto windowsBefore = visibleWindows();
    int released = -1;
    auto windowsAtTheEnd = windowsBefore + 1;
    bool finished = false;
    bool done = false;
    real.OnTerminate = [&](TObject*, const TTerminateInfo& info) {
        if (info.TaskIndex == 0) {
            released = test::PluginValue<int>(plugin, "ReleaseCalls") - releasedBefore;
            windowsAtTheEnd = visibleWindows();
            finished = info.Finished;
        }
        done = info.TaskIndex == -1;
    };
    real.StartTask(1);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return done; }, std::chrono::seconds(60)));
    EXPECT_FALSE(windowMissing);
    EXPECT_TRUE(finished);
    EXPECT_GE(shown.Sizes().size(), 1u);
    EXPECT_EQ(windowsAtTheEnd, windowsBefore);
    EXPECT_EQ(released, 1);
}

// Tasks that preview together and end close together: the first report's handler is slow, so
// the other tasks end meanwhile and their reports (and the final one) wait behind it, to be
// delivered one after another. No task's window is on screen at its own report. Each task's
// window has a size of its own, and each task is held at its second frame until every window
// has come up (its first frame's preview is on its way by then), so that every window is seen
// before any task may end, however busy the machine.
TEST_F(RunControlTest, PreviewWindowsOfTasksEndingTogetherAreGoneByTheirReports) {
    const std::vector<QSize> sizes = {{32, 24}, {40, 30}, {48, 36}, {56, 42}};
    const int count = int(sizes.size());
    const std::string source = test::WriteY4m(folder.File("ten.y4m"), "25:1", 10);
    TShownWindows shown;
    TEndCountingEncoder real;
    real.SetPreview(true);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(real.AddTask(source), i) << real.LastErrMsg;
        TOutputOptions output;
        output.Options = "-c:v ffv1 -s " + std::to_string(sizes[i].width()) + "x" +
                         std::to_string(sizes[i].height());
        output.FrameOutputHook = true;
        ASSERT_EQ(real.SetOutput(i, OutputName(i), &output), 0) << real.LastErrMsg;
    }
    std::atomic<bool> windowsMissing = false;
    real.Hold = [&](int32_t frameNumber) {
        if (frameNumber == 2 && !shown.WaitForAll(sizes, std::chrono::seconds(20)))
            windowsMissing = true;
    };
    std::vector<int> ended; // tasks reported so far
    std::vector<std::string> seen;
    bool done = false;
    real.OnTerminate = [&](TObject*, const TTerminateInfo& info) {
        if (ended.empty()) {
            ASSERT_TRUE(
                test::WaitUntil([&] { return real.Ended == count; }, std::chrono::seconds(20)));
        }
        if (info.TaskIndex >= 0)
            ended.push_back(info.TaskIndex);
        for (const QSize& size : VisibleWindows()) {
            for (int task : ended) {
                if (size == sizes[size_t(task)])
                    seen.push_back("task " + std::to_string(task) + "'s window at the report of " +
                                   std::to_string(info.TaskIndex));
            }
        }
        done = info.TaskIndex == -1;
    };
    real.StartTask(count);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return done; }, std::chrono::seconds(60)));
    EXPECT_FALSE(windowsMissing);
    EXPECT_EQ(ended.size(), size_t(count));
    EXPECT_EQ(seen, std::vector<std::string>());
    const std::vector<QSize> shownSizes = shown.Sizes();
    for (const QSize& size : sizes)
        EXPECT_NE(std::find(shownSizes.begin(), shownSizes.end(), size), shownSizes.end());
}

// Each task's run of repeated library lines is closed by its own note, on its own thread and
// before its terminate event, also for the last task.
TEST_F(RunControlTest, ARepeatNoteIsLoggedWithinItsTask) {
    std::mutex lock;
    std::vector<std::pair<int, std::string>> events; // (thread of a log line or -1, text)
    TFFLogger* logger = FFLoggerInstance();
    logger->SetTriggerEventInMainThread(false);
    logger->SetLogLevel(llInfo);
    logger->SetOnLog([&](TObject*, int thread, TLogLevel, const std::string& text) {
        std::lock_guard guard(lock);
        events.emplace_back(thread, text);
    });
    const auto record = encoder.OnTerminate;
    encoder.OnTerminate = [&, record](TObject* sender, const TTerminateInfo& info) {
        {
            std::lock_guard guard(lock);
            events.emplace_back(-1, "end " + std::to_string(info.TaskIndex));
        }
        record(sender, info);
    };
    AddTasks({TBody::Finish, TBody::Finish});
    std::vector<int> threads(2);
    for (int i = 0; i < 2; ++i) {
        encoder.Tasks[i]->BeforeBody = [&threads, i](test::TScriptedTask&) {
            threads[i] = static_cast<int>(::gettid());
            for (int line = 0; line < 5; ++line)
                FFAVUtil.av_log(nullptr, AV_LOG_INFO, "line of task %d\n", i);
        };
    }
    encoder.StartTask(1);
    ASSERT_TRUE(recorder.WaitForFinal());
    logger->SetOnLog(nullptr);
    logger->SetTriggerEventInMainThread(true);

    std::lock_guard guard(lock);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto note =
            std::find(events.begin(), events.end(),
                      std::pair<int, std::string>(threads[i], "    Last message repeated 4 times"));
        const auto end = std::find(events.begin(), events.end(),
                                   std::pair<int, std::string>(-1, "end " + std::to_string(i)));
        ASSERT_TRUE(note != events.end()) << "no repeat note on the task's thread";
        EXPECT_TRUE(note < end) << "the repeat note came after the terminate event";
    }
}

// The set-up's refusal when it cannot begin: no encoder for a stream, or the muxer refuses the
// streams while it writes the header.
const char* const kRefusedSetUp =
    "transcode_init() error: Invalid argument / Invalid data found when processing input. Please "
    "check error log message(reported by FFLogger) to find out more detail information.";

// Jobs that run, and jobs the set-up refuses: a refused one leaves no file of its own, neither
// an empty one nor the start of a header that no reader takes (a refused Matroska header is
// 293 bytes). A file that was there before keeps its bytes when the job is refused before it
// starts writing (no stream to write, no encoder for a stream's codec), as the ffmpeg tool
// leaves it; the muxer refuses a header once the file is opened, and leaves it as the tool does.
TEST_F(RunControlTest, RealJobsReportTheirEndAndARefusedOneLeavesNoFileOfItsOwn) {
    // The clip in MOV with a timecode track, which Matroska cannot store.
    const std::string timecoded = folder.File("timecoded.mov");
    ASSERT_EQ(test::RunConversion({{clip, ""}}, timecoded, "-c:v mpeg4 -timecode 01:00:00:00"), "");
    const std::string sound = test::WriteWav(folder.File("sound.wav"), 8000, 1, 800);
    const std::string usersBytes(4096, 'u');
    TFFEncoder real;
    test::TReportRecorder reports(real);
    const char* const noStream = "Output file #0 does not contain any stream";
    const struct {
        const std::string& Source;
        const char* Options;
        const char* Extension;
        bool Existing; // the target was there before the job
        bool Finished;
        bool Opened; // the job opened its target before it ended
        const char* Error;
    } kJobs[] = {
        {clip, "-c:v ffv1", ".mkv", false, true, true, ""},
        {clip, "-vn", ".mkv", false, false, false, noStream},
        {clip, "-vn -an", ".mkv", true, false, false, noStream},
        // GIF and YUV4MPEG take no sound: a mapped sound stream has no encoder.
        {sound, "-map 0:a", ".gif", true, false, false, kRefusedSetUp},
        {sound, "-map 0:a", ".y4m", false, false, false, kRefusedSetUp},
        {timecoded, "-map 0 -c copy", ".mkv", false, false, true, kRefusedSetUp},
        {timecoded, "-map 0 -c copy", ".mkv", true, false, true, kRefusedSetUp},
    };
    const int count = int(std::size(kJobs));
    const auto target = [&](int i) {
        return folder.File("job" + std::to_string(i) + kJobs[i].Extension);
    };
    for (int i = 0; i < count; ++i) {
        if (kJobs[i].Existing)
            std::ofstream(target(i)) << usersBytes;
        ASSERT_EQ(real.AddTask(kJobs[i].Source), i) << real.LastErrMsg;
        TOutputOptions output;
        output.Options = kJobs[i].Options;
        ASSERT_EQ(real.SetOutput(i, target(i), &output), 0) << real.LastErrMsg;
    }
    real.StartTask(count);
    ASSERT_TRUE(reports.WaitForFinal());
    const std::vector<TTerminateInfo> got = reports.Reports();
    ASSERT_EQ(got.size(), size_t(count + 1));
    for (const TTerminateInfo& report : got) {
        if (report.TaskIndex < 0)
            continue;
        const auto& job = kJobs[report.TaskIndex];
        const std::string file = target(report.TaskIndex);
        SCOPED_TRACE(file + ": " + job.Options + (job.Existing ? ", existing" : ""));
        EXPECT_EQ(report.Finished, job.Finished);
        EXPECT_EQ(report.ExceptionMsg, job.Error);
        EXPECT_EQ(std::filesystem::exists(file), job.Finished || job.Existing);
        if (job.Existing && !job.Opened) {
            EXPECT_EQ(FileBytes(file), usersBytes);
        }
    }
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(target(0))) << decoder.LastErrMsg;
    EXPECT_EQ(decoder.VideoStreamCount, 1);
}

// A job of two files whose second cannot be opened when the run starts (under "-n" a file came
// there since the output was set) writes neither: the user's file keeps its bytes, and the
// first file, opened before, is not left holding a header.
TEST_F(RunControlTest, AJobWhoseLaterFileIsRefusedAtItsStartWritesNone) {
    TFFEncoder real;
    test::TReportRecorder reports(real);
    ASSERT_EQ(real.AddTask(clip), 0) << real.LastErrMsg;
    TOutputOptions output;
    output.Options = "-n -c:v ffv1";
    ASSERT_EQ(real.SetOutput(0, OutputName(0), &output), 0) << real.LastErrMsg;
    ASSERT_EQ(real.SetOutput(0, OutputName(1), &output), 1) << real.LastErrMsg;
    std::ofstream(OutputName(1)) << "the user's file";
    real.StartTask(1);
    ASSERT_TRUE(reports.WaitForFinal());
    const std::vector<TTerminateInfo> got = reports.Reports();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[0].Finished);
    EXPECT_FALSE(std::filesystem::exists(OutputName(0)));
    EXPECT_EQ(std::filesystem::file_size(OutputName(1)), std::string("the user's file").size());
}

// A job of two files whose second is refused when the run starts keeps both existing targets
// byte for byte: every file is opened before any is emptied.
TEST_F(RunControlTest, AJobWhoseLaterFileIsRefusedAtItsStartKeepsEveryExistingTarget) {
    namespace fs = std::filesystem;
    const std::string clipBytes = FileBytes(clip);
    const std::string usersBytes = "the user's earlier result";
    const struct {
        const char* Refusal; // what comes to the second file after the output was set
        std::function<void(const std::string&)> Make;
        bool Kept;      // the second file keeps its bytes (else it gives the input)
        bool NotByRoot; // the superuser may write it all the same
    } kRefusals[] = {
        {"made read-only",
         [](const std::string& name) {
             fs::permissions(
                 name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                 fs::perm_options::remove);
         },
         true, true},
        {"made a folder",
         [](const std::string& name) {
             fs::remove(name);
             fs::create_directory(name);
         },
         true, false},
        {"made a link to the input",
         [&](const std::string& name) {
             fs::remove(name);
             fs::create_symlink(clip, name);
         },
         false, false},
    };
    for (const auto& row : kRefusals) {
        SCOPED_TRACE(row.Refusal);
        if (row.NotByRoot && ::geteuid() == 0)
            continue;
        const std::string first = folder.File(std::string("first, ") + row.Refusal + ".mkv");
        const std::string second = folder.File(std::string("second, ") + row.Refusal + ".mkv");
        std::ofstream(first) << usersBytes;
        std::ofstream(second) << usersBytes;
        TFFEncoder real;
        test::TReportRecorder reports(real);
        ASSERT_EQ(real.AddTask(clip), 0) << real.LastErrMsg;
        TOutputOptions output;
        output.Options = "-c:v ffv1";
        ASSERT_EQ(real.SetOutput(0, first, &output), 0) << real.LastErrMsg;
        ASSERT_EQ(real.SetOutput(0, second, &output), 1) << real.LastErrMsg;
        row.Make(second);
        real.StartTask(1);
        ASSERT_TRUE(reports.WaitForFinal());
        const std::vector<TTerminateInfo> got = reports.Reports();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_FALSE(got[0].Finished);
        EXPECT_EQ(FileBytes(first), usersBytes);
        if (!fs::is_directory(second)) {
            EXPECT_EQ(FileBytes(second), row.Kept ? usersBytes : clipBytes);
        }
    }
}

} // namespace
