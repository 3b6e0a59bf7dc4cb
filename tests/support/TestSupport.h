#pragma once

#include <chrono>
#include <clocale>
#include <functional>
#include <optional>
#include <string>

namespace test {

// Processes Qt events until done() answers true; false when the timeout passed first.
bool ProcessEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Sets LC_NUMERIC (and LC_ALL's numeric part) for the scope of a test and restores "C".
// Ok() is false when the locale is not installed on this machine.
class ScopedNumericLocale {
public:
    explicit ScopedNumericLocale(const char* name);
    ~ScopedNumericLocale();
    bool Ok() const { return fOk; }

private:
    bool fOk;
};

// Sets the three messages-locale variables (LC_ALL, LC_MESSAGES, LANG; nullptr unsets one) for
// the scope of a test and puts the old values back.
class ScopedMessagesLocale {
public:
    ScopedMessagesLocale(const char* all, const char* messages, const char* lang);
    ~ScopedMessagesLocale();
    ScopedMessagesLocale(const ScopedMessagesLocale&) = delete;
    ScopedMessagesLocale& operator=(const ScopedMessagesLocale&) = delete;

private:
    std::optional<std::string> fOld[3];
};

// A folder under the build's temporary space, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return fPath; }
    std::string File(const std::string& name) const { return fPath + "/" + name; }

private:
    std::string fPath;
};

} // namespace test
