/*
 * Checks the logger through which the engine's messages and the media libraries' log lines reach
 * one callback or a log file. A fixture owns the logger under test and records each delivery,
 * while LibraryLog feeds the library callback directly, so that most tests need no real library.
 * Some tests switch off delivery on the main thread and read the results at once. The others leave
 * it on, log from worker threads and then either log from the GUI thread or run its event loop to
 * release the queue. The library callback is given no logger, so library text goes to whichever
 * logger is the current instance.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/FFEntries.h"
#include "engine/FFLog.h"
#include "engine/FFSystemLibraries.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/sys/GuiThread.h"
#include "support/TestSupport.h"

using namespace engine;

namespace {

// Hands text to the libraries' log callback as av_log would.
void LibraryLog(void* context, int level, const char* format, ...) {
    // The callback takes a va_list, as av_log's own callbacks do, so the variable arguments have
    // to be packed here.
    va_list args;
    va_start(args, format);
    FFLogCallback(context, level, format, args);
    va_end(args);
}

// Gives an address in the same %p form that the expected line prefixes use. The buffer has room
// for a 64-bit pointer: "0x", 16 digits and the terminator are 19 characters.
std::string Address(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// A media-library object with a class, optionally naming a parent object for its log lines.
struct FakeContext {
    // Must stay the first member: the libraries, and the item_name function below, read the class
    // pointer from the very start of an object.
    const AVClass* avClass;
    void* parent = nullptr;
};

// The result keeps the name pointer without copying the text, and contexts point at the returned
// class, so both must outlive every line logged with them.
AVClass MakeClass(const char* name, bool withParent) {
    AVClass avClass{};
    avClass.class_name = name;
    // Without captures the lambda converts to the plain function pointer that AVClass holds. It
    // finds the name through the first pointer in the context.
    avClass.item_name = [](void* context) {
        return (*static_cast<const AVClass* const*>(context))->class_name;
    };
    avClass.version = LIBAVUTIL_VERSION_INT;
    // An offset of zero, left by the initialisation above, means that the class has no parent. The
    // parent member can never be at offset zero because avClass comes before it.
    if (withParent)
        avClass.parent_log_context_offset = offsetof(FakeContext, parent);
    return avClass;
}

// One call of the log callback. The text is a copy, whereas sender is kept only to be compared, as
// its object may be gone by the time of the check.
struct Delivered {
    TObject* sender;
    int threadId;
    TLogLevel level;
    std::string text;
    bool onGuiThread;
};

// Gives each test a new logger. As a second TFFLogger cannot be created beside it, tests on this
// fixture reach the same object through FFLoggerInstance.
class Logger : public ::testing::Test {
protected:
    void SetUp() override {
        logger.SetOnLog(
            [this](TObject* sender, int thread, TLogLevel level, const std::string& text) {
                // With main-thread delivery off the callback runs on the thread that logs, so
                // several threads may append here at once.
                std::lock_guard guard(lock);
                delivered.push_back({sender, thread, level, text, platform::IsGuiThread()});
            });
        // The library level is process-wide and outlives a logger: start from the default.
        logger.SetLogLevel(llInfo);
    }

    // Copies the texts under the lock, so that the caller can compare them without holding it.
    std::vector<std::string> Texts() {
        std::lock_guard guard(lock);
        std::vector<std::string> texts;
        for (const Delivered& entry : delivered)
            texts.push_back(entry.text);
        return texts;
    }

    // Short enough to serve as the condition polled while the event loop runs.
    size_t Count() {
        std::lock_guard guard(lock);
        return delivered.size();
    }

    TFFLogger logger;
    std::mutex lock;
    std::vector<Delivered> delivered;
};

} // namespace

TEST(LogLevels, ConvertBothWays) {
    // Values between two levels go to the bucket nearer zero: 7 is still llPanic and only 8 is
    // llFatal, and likewise -7 is llPanic while -8 is llQuiet. Values beyond either end are
    // clamped, so -100 gives llQuiet and 56 gives llDebug.
    const struct {
        int avLevel;
        TLogLevel level;
    } cases[] = {{-100, llQuiet}, {-8, llQuiet},   {-7, llPanic}, {0, llPanic},
                 {7, llPanic},    {8, llFatal},    {16, llError}, {24, llWarning},
                 {32, llInfo},    {40, llVerbose}, {48, llDebug}, {56, llDebug}};
    for (const auto& c : cases)
        EXPECT_EQ(AvLevelToLogLevel(c.avLevel), c.level) << c.avLevel;
    // The round trip must return every level unchanged, which relies on the enumerators being
    // consecutive from llQuiet to llDebug.
    for (int level = llQuiet; level <= llDebug; ++level)
        EXPECT_EQ(AvLevelToLogLevel(LogLevelToAvLevel(TLogLevel(level))), level);
    EXPECT_EQ(LogLevelToAvLevel(llQuiet), -8);
    EXPECT_EQ(LogLevelToAvLevel(llDebug), 48);
    EXPECT_STREQ(LogLevelName(llWarning), "Warning");
}

TEST_F(Logger, EngineMessagesAreFilteredByLevelAndMuting) {
    EXPECT_EQ(logger.LogLevel(), llInfo);
    TObject sender;
    // This test runs on the GUI thread, where Log delivers before it returns, so the texts can be
    // read without running the event loop.
    logger.Log(&sender, llInfo, "engine info");
    logger.Log(&sender, llVerbose, "engine verbose");
    // A new level counts from the next message on: llInfo passed above and is dropped below.
    logger.SetLogLevel(llWarning);
    logger.Log(nullptr, llInfo, "dropped info");
    logger.LogFmt(nullptr, llWarning, "%d-%s", 5, "warning");
    ASSERT_EQ(Texts(), (std::vector<std::string>{"engine info", "5-warning"}));
    EXPECT_EQ(delivered[0].sender, &sender);
    EXPECT_EQ(delivered[0].threadId, ::gettid());
    EXPECT_EQ(delivered[0].level, llInfo);
    EXPECT_TRUE(delivered[0].onGuiThread);
    EXPECT_EQ(delivered[1].sender, nullptr);

    EXPECT_FALSE(logger.Muted());
    logger.SetActive(false);
    EXPECT_TRUE(logger.Muted());
    logger.Log(nullptr, llError, "inactive");
    logger.SetActive(true);
    // Without a callback, and with no log file switched on, a message has nowhere to go, so the
    // logger counts as muted even while active.
    logger.SetOnLog(nullptr);
    EXPECT_TRUE(logger.Muted());
    logger.Log(nullptr, llError, "nobody listens");
    EXPECT_EQ(Count(), 2u);
}

TEST_F(Logger, LibraryTextIsReassembledIntoPrefixedLines) {
    // Delivers on the calling thread, so each finished line is already recorded when LibraryLog
    // returns.
    logger.SetTriggerEventInMainThread(false);
    const AVClass parentClass = MakeClass("parent", false);
    const AVClass childClass = MakeClass("child", true);
    FakeContext parent{&parentClass};
    FakeContext child{&childClass, &parent};
    // Its class does have a parent offset, but the pointer there is null, so only its own prefix
    // is expected.
    FakeContext orphan{&childClass, nullptr};

    // Text is held back until a newline ends it. These three calls therefore give the single line
    // "first second", without the newline.
    LibraryLog(nullptr, AV_LOG_INFO, "first ");
    LibraryLog(nullptr, AV_LOG_INFO, "%s", "second");
    LibraryLog(nullptr, AV_LOG_INFO, "\n");
    LibraryLog(&orphan, AV_LOG_INFO, "opened %d", 7);
    // Finishes the pending line and brings a second one in the same call. The prefix is written
    // only where a call begins a new line, so "and more" has none.
    LibraryLog(&orphan, AV_LOG_INFO, " streams\nand more\n");
    // The tint sits above the low byte of the level: 24 with 134 shifted left by 8 is 34328. It
    // has to be masked off before the level is compared, or the line would seem far too detailed
    // and be dropped.
    LibraryLog(&child, AV_LOG_WARNING | AV_LOG_C(134), "tinted\n");
    LibraryLog(nullptr, AV_LOG_DEBUG, "above the library level\n");
    // Far longer than a typical line buffer. The closing bar shows that the end is not cut off.
    const std::string longText(5000, 'x');
    LibraryLog(&orphan, AV_LOG_ERROR, "long %s|\n", longText.c_str());

    const std::string orphanPrefix = "[child @ " + Address(&orphan) + "] ";
    ASSERT_EQ(Texts(),
              (std::vector<std::string>{
                  "first second", orphanPrefix + "opened 7 streams", "and more",
                  "[parent @ " + Address(&parent) + "] [child @ " + Address(&child) + "] tinted",
                  orphanPrefix + "long " + longText + "|"}));
    // Library lines carry the logger itself as sender, not the library object that logged them.
    EXPECT_EQ(delivered[0].sender, &logger);
    EXPECT_EQ(delivered[0].level, llInfo);
    EXPECT_EQ(delivered[3].level, llWarning);
    EXPECT_EQ(delivered[4].level, llError);
}

TEST_F(Logger, RepeatedLinesAreFolded) {
    logger.SetTriggerEventInMainThread(false);
    // The first line is delivered and the other four are only counted. The count comes out when a
    // different line arrives, ahead of that line, while a single repeat, as with "once again",
    // vanishes without a count.
    for (int i = 0; i < 5; ++i)
        LibraryLog(nullptr, AV_LOG_INFO, "folded five times\n");
    LibraryLog(nullptr, AV_LOG_INFO, "once again\n");
    LibraryLog(nullptr, AV_LOG_INFO, "once again\n");
    LibraryLog(nullptr, AV_LOG_INFO, "the end\n");
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"folded five times", "    Last message repeated 4 times",
                                        "once again", "the end"}));
}

// A text that repeats the previous one but ends a line whose start is pending on its thread is
// part of another line: it is not folded away.
TEST_F(Logger, TheEndOfAPendingLineIsNeverFolded) {
    logger.SetTriggerEventInMainThread(false);
    // The two promises fix the order: the other thread's head first, then this thread's whole
    // line, then the other thread's tail.
    std::promise<void> headSent, tailSent;
    std::thread other([&] {
        LibraryLog(nullptr, AV_LOG_INFO, "head ");
        headSent.set_value();
        tailSent.get_future().wait();
        LibraryLog(nullptr, AV_LOG_INFO, "shared tail\n");
    });
    headSent.get_future().wait();
    LibraryLog(nullptr, AV_LOG_INFO, "shared tail\n");
    tailSent.set_value();
    other.join();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"shared tail", "head shared tail"}));
}

TEST_F(Logger, ManyThreadsGiveWholeLinesAndFoldTogether) {
    // No thread may depend on the event loop here, since this one blocks in join.
    logger.SetTriggerEventInMainThread(false);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Each line is sent in three pieces so that the threads' calls interleave. Whole lines
            // come out only if unfinished text is kept separately for each thread.
            for (int j = 0; j < kLines; ++j) {
                LibraryLog(nullptr, AV_LOG_INFO, "thread %d ", t);
                LibraryLog(nullptr, AV_LOG_INFO, "line %d", j);
                LibraryLog(nullptr, AV_LOG_INFO, "\n");
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Holds the line number expected next from each thread. Lines of one thread must keep their
    // order, while those of different threads may mix freely.
    std::vector<int> next(kThreads, 0);
    std::map<int, int> threadOfId;
    // Reading without the lock is possible because every thread that logged has been joined.
    for (const Delivered& entry : delivered) {
        int t = -1, j = -1;
        ASSERT_EQ(std::sscanf(entry.text.c_str(), "thread %d line %d", &t, &j), 2) << entry.text;
        // sscanf ignores whatever follows the second number, so the text is rebuilt and compared
        // in full.
        ASSERT_EQ(entry.text, platform::Format("thread %d line %d", t, j));
        EXPECT_EQ(j, next[t]++) << entry.text;
        // emplace keeps the entry already present, so a thread id that turns up with a second
        // thread number fails here.
        EXPECT_EQ(threadOfId.emplace(entry.threadId, t).first->second, t);
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));

    delivered.clear();
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            // The last line is shared by all threads: of 4 × 100 equal lines one is delivered and
            // 399 are counted.
            for (int j = 0; j < 100; ++j)
                LibraryLog(nullptr, AV_LOG_INFO, "the same from everyone\n");
        });
    for (std::thread& thread : threads)
        thread.join();
    // A differing line is needed to bring out the pending count.
    LibraryLog(nullptr, AV_LOG_INFO, "something else\n");
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"the same from everyone",
                                        "    Last message repeated 399 times", "something else"}));
}

// Workers log while the GUI thread is blocked waiting for them: they must finish, and their
// messages reach the GUI thread afterwards, in order, before any the GUI thread logs later.
TEST_F(Logger, WorkersNeverWaitForTheGuiThread) {
    std::thread worker([] {
        TFFLogger* logger = FFLoggerInstance();
        for (int i = 0; i < 50; ++i) {
            logger->LogFmt(nullptr, llInfo, "engine %d", i);
            LibraryLog(nullptr, AV_LOG_INFO, "library %d\n", i);
        }
    });
    // The GUI thread runs no events while it waits here, so a worker that waited for delivery
    // would never finish.
    worker.join();
    // Logging on the GUI thread first delivers the 100 queued messages and then its own, which
    // makes 101.
    logger.Log(nullptr, llInfo, "gui thread");
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 101u);
    // Engine messages take the even places and library lines the odd ones, so both kinds must
    // share one queue.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(texts[2 * i], platform::Format("engine %d", i));
        EXPECT_EQ(texts[2 * i + 1], platform::Format("library %d", i));
    }
    EXPECT_EQ(texts.back(), "gui thread");
    for (const Delivered& entry : delivered)
        EXPECT_TRUE(entry.onGuiThread);
    // The GUI thread's own library lines wait for its event loop too.
    LibraryLog(nullptr, AV_LOG_INFO, "library line of the gui thread\n");
    EXPECT_EQ(Count(), 101u);
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return Count() == 102; }));
}

TEST_F(Logger, QueuedMessagesOfAFreedSenderAreDropped) {
    auto gone = std::make_unique<TObject>();
    TObject kept;
    // Logging from another thread queues the messages, where the GUI thread would deliver them at
    // once.
    std::thread([&] {
        logger.Log(gone.get(), llInfo, "from a freed sender");
        logger.Log(&kept, llInfo, "from a kept sender");
    }).join();
    // The sender is freed while its message is still queued, as no events have run since the
    // thread ended.
    gone.reset();
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return Count() == 1; }));
    EXPECT_EQ(Texts(), std::vector<std::string>{"from a kept sender"});
}

TEST(LoggerLifetime, QueuedMessagesOfAFreedLoggerAreDropped) {
    int calls = 0;
    auto logger = std::make_unique<TFFLogger>();
    logger->SetOnLog([&](TObject*, int, TLogLevel, const std::string&) { ++calls; });
    std::thread([&] {
        logger->Log(nullptr, llError, "queued");
        LibraryLog(nullptr, AV_LOG_ERROR, "queued library line\n");
    }).join();
    logger.reset();
    // The condition is never met, so events run for the full 50 ms and a late delivery would be
    // counted.
    test::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0);
}

TEST(LoggerLifetime, OneLoggerReplacesTheInternalOne) {
    TFFLogger* internal = FFLoggerInstance();
    ASSERT_NE(internal, nullptr);
    EXPECT_EQ(FFLoggerInstance(), internal);
    {
        // The internal instance does not count as the one allowed logger, so this succeeds and
        // takes its place.
        TFFLogger mine;
        EXPECT_EQ(FFLoggerInstance(), &mine);
        try {
            // The refused logger must leave the current instance as it was, which is checked after
            // the catch.
            TFFLogger second;
            ADD_FAILURE() << "a second logger was created";
        } catch (const platform::Exception& error) {
            EXPECT_EQ(error.Message(), "Allow creating only one instance of TFFLogger.");
        }
        EXPECT_EQ(FFLoggerInstance(), &mine);
    }
    // Only the presence of an instance is checked, not that it is the same object as before.
    EXPECT_NE(FFLoggerInstance(), nullptr);
}

TEST_F(Logger, LogFileLines) {
    test::TempFolder folder;
    logger.SetOnLog(nullptr);
    // Naming a file does not start logging to it. The logger stays muted until SetLogToFile.
    logger.SetLogFile(folder.File("first.log"));
    EXPECT_TRUE(logger.Muted());
    logger.SetLogToFile(true);
    EXPECT_FALSE(logger.Muted());
    logger.Log(nullptr, llWarning, "to the first file");
    logger.SetLogFile(folder.File("second.log"));
    logger.Log(nullptr, llError, "to the second file");
    int libraryThread = 0;
    std::thread([&] {
        libraryThread = ::gettid();
        // The line must be written before the file is changed below, although no events run in
        // between, so file output cannot wait for the GUI thread.
        LibraryLog(nullptr, AV_LOG_INFO, "library line\n");
    }).join();
    // A file that cannot be opened loses its lines quietly.
    logger.SetLogFile(folder.File("no/such/folder.log"));
    logger.Log(nullptr, llError, "lost");
    logger.SetLogToFile(false);

    auto read = [&](const char* name) {
        std::ifstream file(folder.File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    // "hh:nn:ss zzz", then the given rest of the line.
    auto timed = [](const std::string& text, size_t at, const std::string& rest) {
        // The stamp has 12 characters, with colons at 2 and 5 and a space at 8. The callers
        // compare the whole size first, as a shorter text would be indexed past its end.
        const std::string time = text.substr(at, 12);
        for (size_t i = 0; i < 12; ++i)
            if (i == 2 || i == 5 ? time[i] != ':'
                : i == 8         ? time[i] != ' '
                                 : !std::isdigit(time[i]))
                return false;
        return text.compare(at + 12, rest.size(), rest) == 0;
    };
    // Thread ids are written as eight upper-case hex digits, so 4660 becomes 00001234.
    auto id = [](int thread) { return platform::Format("%.8X", static_cast<uint32_t>(thread)); };
    const std::string first = read("first.log");
    const std::string firstLine = " [" + id(::gettid()) + "] Warning: to the first file\r\n";
    EXPECT_TRUE(first.size() == 12 + firstLine.size() && timed(first, 0, firstLine)) << first;
    const std::string second = read("second.log");
    const std::string secondLine = " [" + id(::gettid()) + "] Error: to the second file\r\n";
    const std::string libraryLine = " [" + id(libraryThread) + "] Info: library line\r\n";
    // Two stamps make 24 characters, and the second line starts after one stamp and the first
    // line's rest. The exact size also shows that the lost line did not end up here.
    EXPECT_TRUE(second.size() == 24 + secondLine.size() + libraryLine.size() &&
                timed(second, 0, secondLine) && timed(second, 12 + secondLine.size(), libraryLine))
        << second;
}

// Through the real libraries: the loader hooks the callback, and LogLevel sets the library's
// level, which filters the library's lines.
TEST_F(Logger, LibraryLinesFollowTheLibraryLevel) {
    ASSERT_NO_THROW(FFLoadSystemLibraries());
    logger.SetTriggerEventInMainThread(false);
    // The fixture set llInfo before this load, and the library must be at the matching level
    // afterwards.
    EXPECT_EQ(FFLibraryLogLevel(), AV_LOG_INFO);
    logger.SetLogLevel(llWarning);
    EXPECT_EQ(FFLibraryLogLevel(), AV_LOG_WARNING);
    EXPECT_EQ(FFAVUtil.av_log_get_level(), AV_LOG_WARNING);

    AVCodecContext* context =
        FFAVCodec.avcodec_alloc_context3(FFAVCodec.avcodec_find_encoder_by_name("pcm_s16le"));
    ASSERT_NE(context, nullptr);
    FFAVUtil.av_log(context, AV_LOG_INFO, "an info line\n");
    FFAVUtil.av_log(context, AV_LOG_WARNING, "a warning, %d\n", 3);
    // Built before the context is freed, because avcodec_free_context sets the pointer to null.
    const std::string expected = "[pcm_s16le @ " + Address(context) + "] a warning, 3";
    FFAVCodec.avcodec_free_context(&context);
    ASSERT_EQ(Texts(), std::vector<std::string>{expected});
    EXPECT_EQ(delivered[0].level, llWarning);
}
