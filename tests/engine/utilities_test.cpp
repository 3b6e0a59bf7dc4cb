/*
 * Checks the engine's helpers for command lines, size texts, paths, environment variables, string
 * splitting, mutexes, GUI-thread calls and object liveness. The table tests walk a local array of
 * inputs and expected results and print the input that failed. The thread tests start short-lived
 * workers and join them before reading the plain variables they wrote. The GUI-thread tests must
 * run on the GUI thread itself and empty its queue first, since they judge what a single pump
 * finds.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <thread>

#include "engine/FFBaseComponent.h"
#include "engine/MyUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/sys/GuiThread.h"
#include "support/TestSupport.h"

using namespace engine;

TEST(SplitCommandLine, QuotesBackslashesAndBlanks) {
    const struct {
        const char* text;
        std::vector<std::string> arguments;
    } cases[] = {
        {R"( -i "C:\My Files\a b.avi"  -y)", {"-i", R"(C:\My Files\a b.avi)", "-y"}},
        {"", {}},
        {" \t  ", {}},
        {"a\tb  c", {"a", "b", "c"}},
        {R"("")", {""}},
        // Backslashes before a quote: odd counts give a literal quote, even counts group.
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"("x\\" y)", {R"(x\)", "y"}},
        {R"(a\\b \)", {R"(a\\b)", R"(\)"}},
        // Two quotes inside a quoted part: one literal quote at the very end, nothing elsewhere.
        {R"(-metadata "title=tail"")", {"-metadata", R"(title=tail")"}},
        {R"("ab""cd" e)", {"abcd", "e"}},
        {R"("ab"" cd")", {"ab cd"}},
        {R"(x"")", {"x"}},
        {R"(x""" y)", {"x y"}},
        // A quote never closed takes the rest, blanks included.
        {R"(-i "never closed  -y)", {"-i", "never closed  -y"}},
        {"-metadata \"title=Grüße aus Köln\"", {"-metadata", "title=Grüße aus Köln"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text), c.arguments) << c.text;
    // The text ends at the embedded NUL although the view goes on. The length 7 has to be given,
    // because a view made from the plain literal would stop at the NUL by itself and the check
    // would prove nothing.
    EXPECT_EQ(SplitCommandLine(std::string_view("a b\0c d", 7)),
              (std::vector<std::string>{"a", "b"}));
}

// A unit holds up to and including 1024 of itself, and only a larger size moves on: 1048576 is
// still 1024.00 KB, and one byte more is 1.00 MB. Negative sizes stay in bytes.
TEST(FileSizeText, PicksTheUnitByLimit) {
    const struct {
        int64_t size;
        const char* text;
    } cases[] = {{-1, "-1 Byte"},         {0, "0 Byte"},
                 {1024, "1024 Byte"},     {1025, "1.00 KB"},
                 {1536, "1.50 KB"},       {1048576, "1024.00 KB"},
                 {1048577, "1.00 MB"},    {1073741824, "1024.00 MB"},
                 {1073741825, "1.00 GB"}, {5368709120, "5.00 GB"}};
    // German number formatting writes a decimal comma. The expected texts keep the point, so
    // formatting that followed the locale would fail here with 1,50 KB.
    test::ScopedNumericLocale german("de_DE.UTF-8");
    for (const auto& c : cases)
        EXPECT_EQ(FileSizeText(c.size), c.text) << c.size;
}

TEST(WideFiles, SizeAndSeparator) {
    test::TempFolder folder;
    const std::string file = folder.File("Grüße.bin");
    // The temporary stream is closed at the end of this statement, so all 1234 bytes are in the
    // file before its size is asked for.
    std::ofstream(file, std::ios::binary) << std::string(1234, 'x');
    EXPECT_EQ(WideFileSizeByName(file), 1234);
    // A folder gives the same -1 as a missing file, so the result alone can't tell the two apart.
    EXPECT_EQ(WideFileSizeByName(folder.Path()), -1);
    EXPECT_EQ(WideFileSizeByName(folder.File("missing")), -1);
    EXPECT_EQ(WidePathWithSeparator("/a/b"), "/a/b/");
    EXPECT_EQ(WidePathWithSeparator("/a/b/"), "/a/b/");
    // An empty path turns into the root, not into the current folder.
    EXPECT_EQ(WidePathWithSeparator(""), "/");
}

// The separator stays with the path, so in each row path and name joined give back the input:
// "a//" and "b" make "a//b".
TEST(WideFiles, PathAndNameAtTheLastSeparator) {
    const struct {
        const char* Name;
        const char* Path;
        const char* FileName;
    } cases[] = {
        {"/a/b/c.txt", "/a/b/", "c.txt"},
        {"c.txt", "", "c.txt"},
        {"/a/b/", "/a/b/", ""},
        {"/", "/", ""},
        {"", "", ""},
        {"a//b", "a//", "b"},
        // No drive letters and no backslash separators on Linux: both are part of a name.
        {"C:clip.avi", "", "C:clip.avi"},
        {"/in/a\\b.avi", "/in/", "a\\b.avi"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideFilePath(c.Name), c.Path) << c.Name;
        EXPECT_EQ(WideFileName(c.Name), c.FileName) << c.Name;
    }
}

TEST(WideFiles, ExistsForFilesNotForFoldersOrDanglingLinks) {
    test::TempFolder folder;
    const std::string file = folder.File("Grüße.bin");
    std::ofstream(file) << "x";
    std::filesystem::create_symlink(file, folder.File("link"));
    // The link's target is never created. Existence is judged by what a link leads to, not by the
    // link entry itself.
    std::filesystem::create_symlink(folder.File("missing"), folder.File("dangling"));
    const struct {
        std::string Name;
        bool Exists;
    } cases[] = {{file, true},
                 {folder.File("link"), true},
                 {folder.File("dangling"), false},
                 {folder.File("missing"), false},
                 {folder.Path(), false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(WideFileExists(c.Name), c.Exists) << c.Name;
}

// The current directory belongs to the whole process, so the test has to put it back for whatever
// runs after it.
TEST(WideFiles, CurrentDirectoryChangesOnlyToAFolder) {
    test::TempFolder folder;
    const std::string before = WideCurrentDir();
    ASSERT_FALSE(before.empty());
    std::ofstream(folder.File("file")) << "x";
    const struct {
        std::string Path;
        bool Entered;
    } cases[] = {{folder.File("missing"), false},
                 {folder.File("file"), false},
                 {"", false},
                 {folder.Path(), true}};
    // The order of the rows matters: the refused ones expect the starting directory, so the one
    // that succeeds must come last.
    for (const auto& c : cases) {
        EXPECT_EQ(WideSetCurrentDir(c.Path), c.Entered) << c.Path;
        // The temporary folder's path may itself lead through a symbolic link, while the system
        // reports the resolved directory, hence the canonical form.
        EXPECT_EQ(WideCurrentDir(),
                  c.Entered ? std::filesystem::canonical(c.Path).string() : before)
            << c.Path;
    }
    EXPECT_TRUE(WideSetCurrentDir(before));
    EXPECT_EQ(WideCurrentDir(), before);
}

TEST(WideEnvironmentVariable, WholeValueOrEmpty) {
    const std::string longValue(5000, 'v'); // longer than any first guess of a buffer
    const struct {
        const char* Name;
        const char* Value; // nullptr: not set
        std::string Expected;
    } cases[] = {{"VANTREL_TEST_SET", "Grüße", "Grüße"},
                 {"VANTREL_TEST_EMPTY", "", ""},
                 {"VANTREL_TEST_LONG", longValue.c_str(), longValue},
                 {"VANTREL_TEST_UNSET", nullptr, ""},
                 {"", nullptr, ""}};
    for (const auto& c : cases) {
        // Rows with a null value are looked up without being set. A variable set to nothing and
        // one not set both read as empty.
        if (c.Value)
            ::setenv(c.Name, c.Value, 1);
        EXPECT_EQ(WideEnvironmentVariable(c.Name), c.Expected) << c.Name;
        if (c.Value)
            ::unsetenv(c.Name);
    }
}

// With Remove the head and its separator are cut from the text, without it the text stays whole. A
// separator that is not found, or is empty, makes the whole text the head, and Remove then leaves
// nothing.
TEST(SplitAtSeparator, HeadAndWhatIsLeft) {
    const struct {
        const char* Text;
        const char* Separator;
        bool Remove;
        const char* Head;
        const char* Left;
    } cases[] = {
        {"a,b,c", ",", true, "a", "b,c"},
        {"a,b,c", ",", false, "a", "a,b,c"},
        {"abc", ",", true, "abc", ""},
        {"abc", ",", false, "abc", "abc"},
        {",b", ",", true, "", "b"},
        {"a,", ",", true, "a", ""},
        {"", ",", true, "", ""},
        {"a::b::c", "::", true, "a", "b::c"},
        {"a:b::c", "::", true, "a:b", "c"},
        {"abc", "", true, "abc", ""},
    };
    for (const auto& c : cases) {
        // The call rewrites its argument, so each row works on a string of its own.
        std::string text = c.Text;
        EXPECT_EQ(SplitAtSeparator(text, c.Separator, c.Remove), c.Head)
            << c.Text << " at " << c.Separator;
        EXPECT_EQ(text, c.Left) << c.Text << " at " << c.Separator;
    }
}

// Waits of another thread on a mutex that this thread holds, or that a thread left behind.
TEST(TMutex, OwnedRecursivelyTimedOutAndAbandoned) {
    TMutex mutex;
    // Each call waits on a new thread, which can't be the owner, so recursion never hides that the
    // mutex is taken. The join comes before the result is read.
    const auto waitElsewhere = [&](uint32_t timeout) {
        TWaitResult result = wrError;
        std::thread([&] {
            result = mutex.WaitFor(timeout);
            // Both results mean that the thread now owns the mutex. Ending without a release would
            // make the next wait report it as abandoned.
            if (result == wrSignaled || result == wrAbandoned)
                mutex.Release();
        }).join();
        return result;
    };
    EXPECT_EQ(mutex.WaitFor(0), wrSignaled);
    EXPECT_EQ(mutex.WaitFor(kInfinite), wrSignaled); // the owner takes it again
    EXPECT_EQ(waitElsewhere(0), wrTimeout);
    const auto start = std::chrono::steady_clock::now();
    // The clock starts before the thread does, so its start-up can only lengthen the measured
    // time, and the lower bound of 30 ms holds.
    EXPECT_EQ(waitElsewhere(30), wrTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    mutex.Release();
    EXPECT_EQ(waitElsewhere(0), wrTimeout); // still taken once
    mutex.Release();
    EXPECT_EQ(waitElsewhere(0), wrSignaled);
    EXPECT_THROW(mutex.Release(), platform::Exception); // not the owner

    std::thread([&] { mutex.Acquire(); }).join(); // ends owning it
    // An abandoned mutex is still handed over: this thread owns it now, which is why the next wait
    // elsewhere times out and a release is due.
    EXPECT_EQ(mutex.WaitFor(1000), wrAbandoned);
    EXPECT_EQ(waitElsewhere(0), wrTimeout);
    mutex.Release();
    // Abandonment is reported once; after a normal release the next owner gets wrSignaled.
    EXPECT_EQ(waitElsewhere(kInfinite), wrSignaled);
    EXPECT_EQ(mutex.LastError(), 0);
}

TEST(PumpOneMessage, HandlesWhatIsQueuedForTheGuiThreadOnly) {
    // Earlier tests may have left messages queued, and the next check needs an empty queue.
    PumpMessages();
    EXPECT_FALSE(PumpOneMessage()); // nothing left
    bool posted = false;
    platform::PostToGuiThread([&] { posted = true; });
    // Starts as true so that only a real answer from the worker can make it false.
    bool workerAnswer = true;
    std::thread([&] { workerAnswer = PumpOneMessage(); }).join();
    EXPECT_FALSE(workerAnswer); // a worker handles nothing
    EXPECT_FALSE(posted);
    EXPECT_TRUE(PumpOneMessage());
    EXPECT_TRUE(posted);

    std::atomic<bool> called{false};
    std::thread worker([&] { FFCallInMainThread([&] { called = true; }); });
    // The answer of the pass that ran the call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool answered = false;
    while (!called && std::chrono::steady_clock::now() < deadline)
        answered = PumpOneMessage();
    worker.join();
    EXPECT_TRUE(called);
    EXPECT_TRUE(answered);
    PumpMessages();
    EXPECT_FALSE(PumpOneMessage());
}

// A worker's call reaches the GUI thread while the GUI thread pumps, waiting for the worker.
TEST(FFCallInMainThread, RunsOnTheGuiThreadWhileItPumps) {
    std::atomic<bool> done{false};
    QThread* ranOn = nullptr;
    std::thread worker([&] {
        FFCallInMainThread([&] { ranOn = QThread::currentThread(); });
        // Set only once the call has returned. A call that came back before its function ran could
        // leave ranOn null at the final comparison.
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline)
        PumpMessages();
    worker.join();
    EXPECT_EQ(ranOn, QThread::currentThread());
}

TEST(TObject, ACopyHasALivenessOfItsOwn) {
    auto original = std::make_unique<TFFBaseComponent>();
    original->ReadTimeout = 5;
    const TFFBaseComponent copy = *original;
    // A weak handle watches the original without keeping it alive. Had the copy shared the
    // original's token, the handle would not expire after the reset.
    const std::weak_ptr<const void> originalAlive = original->Liveness();
    original.reset();
    EXPECT_TRUE(originalAlive.expired());
    EXPECT_FALSE(copy.Liveness().expired());
    EXPECT_EQ(copy.ReadTimeout, 5);
    // The untouched default is copied along with the changed ReadTimeout.
    EXPECT_EQ(copy.WriteTimeout, 30000);
}
