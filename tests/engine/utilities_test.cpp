#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <fstream>
#include <thread>

#include "engine/FFBaseComponent.h"
#include "engine/MyUtils.h"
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
    EXPECT_EQ(SplitCommandLine(std::string_view("a b\0c d", 7)),
              (std::vector<std::string>{"a", "b"}));
}

TEST(FileSizeText, PicksTheUnitByLimit) {
    const struct {
        int64_t size;
        const char* text;
    } cases[] = {{-1, "-1 Byte"},         {0, "0 Byte"},
                 {1024, "1024 Byte"},     {1025, "1.00 KB"},
                 {1536, "1.50 KB"},       {1048576, "1024.00 KB"},
                 {1048577, "1.00 MB"},    {1073741824, "1024.00 MB"},
                 {1073741825, "1.00 GB"}, {5368709120, "5.00 GB"}};
    test::ScopedNumericLocale german("de_DE.UTF-8");
    for (const auto& c : cases)
        EXPECT_EQ(FileSizeText(c.size), c.text) << c.size;
}

TEST(WideFiles, SizeAndSeparator) {
    test::TempFolder folder;
    const std::string file = folder.File("Grüße.bin");
    std::ofstream(file, std::ios::binary) << std::string(1234, 'x');
    EXPECT_EQ(WideFileSizeByName(file), 1234);
    EXPECT_EQ(WideFileSizeByName(folder.Path()), -1);
    EXPECT_EQ(WideFileSizeByName(folder.File("missing")), -1);
    EXPECT_EQ(WidePathWithSeparator("/a/b"), "/a/b/");
    EXPECT_EQ(WidePathWithSeparator("/a/b/"), "/a/b/");
    EXPECT_EQ(WidePathWithSeparator(""), "/");
}

// A worker's call reaches the GUI thread while the GUI thread pumps, waiting for the worker.
TEST(FFCallInMainThread, RunsOnTheGuiThreadWhileItPumps) {
    std::atomic<bool> done{false};
    QThread* ranOn = nullptr;
    std::thread worker([&] {
        FFCallInMainThread([&] { ranOn = QThread::currentThread(); });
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
    const std::weak_ptr<const void> originalAlive = original->Liveness();
    original.reset();
    EXPECT_TRUE(originalAlive.expired());
    EXPECT_FALSE(copy.Liveness().expired());
    EXPECT_EQ(copy.ReadTimeout, 5);
    EXPECT_EQ(copy.WriteTimeout, 30000);
}
