/*
 * Drives an encoder with scripted tasks and gathers what it reports. CreateTask hands each new
 * task the encoder's one Probe, and Transcode updates its atomic counters from whichever thread
 * runs the task. TReportRecorder takes the OnTerminate slot and collects reports under a lock,
 * since they may arrive on other threads than the reader's. RunConversion puts the same recorder
 * on a real encoder and turns the first report into a text.
 */
#include "engine/EncoderTestSupport.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

namespace test {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void TScriptedTask::Transcode() {
    RunThread = std::this_thread::get_id();
    const int running = ++fProbe.Running;
    ++fProbe.Started;
    int seen = fProbe.MaxRunning.load();
    // Raises the maximum without losing a higher one: a failed exchange reloads seen. With running
    // 3 and seen 2, another thread storing 4 makes seen 4, which ends the loop.
    while (running > seen && !fProbe.MaxRunning.compare_exchange_weak(seen, running)) {
    }
    // The destructor counts the body out on every exit, including a raised error.
    struct Leave {
        std::atomic<int>& Running;
        ~Leave() { --Running; }
    } leave{fProbe.Running};

    // Runs before the switch reads Body and SleepTime, so the handler can still change them; this
    // task is already counted as running.
    if (BeforeBody)
        BeforeBody(*this);
    switch (Body) {
    case TBody::Finish:
        break;
    case TBody::Sleep:
        std::this_thread::sleep_for(SleepTime);
        break;
    case TBody::FailAtStart:
        RaiseError("set-up failed");
    case TBody::FailWhileRunning:
        std::this_thread::sleep_for(SleepTime);
        RaiseError("write failed");
    case TBody::WaitForStop:
        while (!StopRequested)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
    }
    Finished = !StopRequested;
}

std::unique_ptr<engine::TFFmpeg> TTestEncoder::CreateTask() {
    auto task = std::make_unique<TScriptedTask>(NextBody, Probe);
    // The list keeps a bare pointer, taken before ownership passes to the caller.
    Tasks.push_back(task.get());
    return task;
}

TReportRecorder::TReportRecorder(engine::TCustomEncoder& encoder) {
    // The handler captures this, so the recorder must stay in place while the encoder can report.
    encoder.OnTerminate = [this](engine::TObject*, const engine::TTerminateInfo& info) {
        std::lock_guard guard(fLock);
        fReports.push_back(info);
        fThreads.push_back(std::this_thread::get_id());
    };
}

std::vector<engine::TTerminateInfo> TReportRecorder::Reports() const {
    std::lock_guard guard(fLock);
    return fReports;
}

std::vector<std::thread::id> TReportRecorder::Threads() const {
    std::lock_guard guard(fLock);
    return fThreads;
}

bool TReportRecorder::HasFinal() const {
    std::lock_guard guard(fLock);
    // A TaskIndex of -1 marks the final report, as opposed to one for a single task.
    return std::any_of(fReports.begin(), fReports.end(),
                       [](const engine::TTerminateInfo& info) { return info.TaskIndex == -1; });
}

bool TReportRecorder::WaitForFinal(std::chrono::milliseconds timeout) const {
    return ProcessEventsUntil([this] { return HasFinal(); }, timeout);
}

std::string RunConversion(const std::vector<TConversionInput>& inputs, const std::string& target,
                          const std::string& output) {
    engine::TFFEncoder encoder;
    std::vector<engine::TInputOptions> inputOptions(inputs.size());
    int task = -1;
    for (size_t i = 0; i < inputs.size(); ++i) {
        inputOptions[i].Options = inputs[i].Options;
        const int result = i == 0 ? encoder.AddTask(inputs[i].File, &inputOptions[i])
                                  : encoder.AddInput(task, inputs[i].File, &inputOptions[i]);
        if (result < 0)
            return encoder.LastErrMsg;
        if (i == 0)
            task = result;
    }
    engine::TOutputOptions outputOptions;
    outputOptions.Options = output;
    if (encoder.SetOutput(task, target, &outputOptions) < 0)
        return encoder.LastErrMsg;
    TReportRecorder reports(encoder);
    encoder.StartTask(task);
    // Read as soon as StartTask returns, so the task must have run and reported within that call;
    // with no report the answer is a bare "not finished: ".
    const std::vector<engine::TTerminateInfo> got = reports.Reports();
    if (got.empty() || !got.front().Finished)
        return "not finished: " + (got.empty() ? std::string() : got.front().ExceptionMsg);
    return "";
}

QByteArray RunMediaTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        // Waits for the killed process to end before tool is destroyed.
        tool.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end";
        return {};
    }
    EXPECT_TRUE(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
        << program.toStdString() << ": " << tool.readAllStandardError().toStdString();
    return tool.readAllStandardOutput();
}

} // namespace test
