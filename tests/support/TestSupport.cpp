/*
 * Helpers for tests that wait on Qt events, change process-wide state for a scope, or run a
 * disabled test of the same binary in a child process. For a child test the caller first fills a
 * QProcessEnvironment, where FailLocks, HideRemovedOpenFiles and PretendUser set variables that
 * the preloaded shim reads. StartChildTest hands that environment to the child, and
 * ExpectChildTestPassed then waits and judges its exit and output. The parent's own environment
 * stays unchanged by this.
 */
#include "TestSupport.h"
#include "FileSystemShim.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace test {

bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // done() is asked before the clock, so a condition that already holds gives true even with
        // a timeout of 0.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns at once when nothing is pending; without this pause the loop would
        // keep a core busy.
        QThread::msleep(1);
    }
    return true;
}

ScopedNumericLocale::ScopedNumericLocale(const char* name)
    : fOk(std::setlocale(LC_NUMERIC, name) != nullptr) {}

ScopedNumericLocale::~ScopedNumericLocale() {
    std::setlocale(LC_NUMERIC, "C");
}

namespace {

constexpr const char* kMessagesLocaleNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

void SetMessagesLocaleVariable(int i, const char* value) {
    if (value)
        ::setenv(kMessagesLocaleNames[i], value, 1);
    else
        ::unsetenv(kMessagesLocaleNames[i]);
}

} // namespace

ScopedMessagesLocale::ScopedMessagesLocale(const char* all, const char* messages,
                                           const char* lang) {
    for (int i = 0; i < 3; ++i) {
        const char* old = std::getenv(kMessagesLocaleNames[i]);
        // Copied, since a later setenv may invalidate getenv's pointer; nullopt keeps an unset
        // variable apart from an empty one.
        fOld[i] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    SetMessagesLocaleVariable(0, all);
    SetMessagesLocaleVariable(1, messages);
    SetMessagesLocaleVariable(2, lang);
}

ScopedMessagesLocale::~ScopedMessagesLocale() {
    for (int i = 0; i < 3; ++i)
        SetMessagesLocaleVariable(i, fOld[i] ? fOld[i]->c_str() : nullptr);
}

TempFolder::TempFolder() {
    // mkdtemp writes the final name over the X's in this buffer. If it fails, fPath stays empty
    // and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
        fPath = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!fPath.empty())
        std::filesystem::remove_all(fPath, ignored);
}

std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

void StartChildTest(QProcess& Child, const std::string& Name,
                    const QProcessEnvironment& Environment) {
    Child.setProcessEnvironment(Environment);
    Child.setProcessChannelMode(QProcess::MergedChannels);
    // Name must match exactly one test, as ExpectChildTestPassed looks for "1 test" in the output.
    Child.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_also_run_disabled_tests", QString::fromStdString("--gtest_filter=" + Name)});
}

void ExpectChildTestPassed(QProcess& Child) {
    // On a timeout this leaves only this function; the calling test goes on.
    ASSERT_TRUE(Child.waitForFinished(120000));
    // The body ran and passed: a filter that matched nothing would also exit with 0.
    const std::string output = Child.readAll().toStdString();
    EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(Child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

namespace {

// Preloads the file system shim into a child started with Environment.
void PreloadShim(QProcessEnvironment& Environment) {
    Environment.insert("LD_PRELOAD", VANTREL_LOCK_FAILURE_SHIM);
    // The address sanitizer's runtime would refuse a library loaded before it.
    const QString asan = Environment.value("ASAN_OPTIONS");
    // "detect_leaks=0" becomes "detect_leaks=0:verify_asan_link_order=0"; the check keeps a second
    // shim helper on the same Environment from appending it again.
    if (!asan.contains("verify_asan_link_order=0"))
        Environment.insert("ASAN_OPTIONS",
                           (asan.isEmpty() ? "" : asan + ":") + "verify_asan_link_order=0");
}

} // namespace

void FailLocks(QProcessEnvironment& Environment, const std::string& Mode) {
    PreloadShim(Environment);
    Environment.insert("VANTREL_TEST_LOCKS", QString::fromStdString(Mode));
}

void HideRemovedOpenFiles(QProcessEnvironment& Environment) {
    PreloadShim(Environment);
    // The shim tests only whether this variable is set, so "0" would turn hiding on too.
    Environment.insert("VANTREL_TEST_HIDE_OPEN", "1");
}

void PretendUser(QProcessEnvironment& Environment, uid_t User) {
    PreloadShim(Environment);
    Environment.insert("VANTREL_TEST_EUID", QString::number(User));
}

} // namespace test
