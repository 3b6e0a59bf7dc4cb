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
