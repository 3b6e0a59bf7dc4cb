#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <filesystem>
#include <stdlib.h>

namespace test {

bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
        fPath = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!fPath.empty())
        std::filesystem::remove_all(fPath, ignored);
}

} // namespace test
