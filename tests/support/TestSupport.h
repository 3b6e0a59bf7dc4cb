#pragma once

#include <chrono>
#include <clocale>
#include <functional>
#include <optional>
#include <set>
#include <string>

class QProcess;
class QProcessEnvironment;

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

// The names in a folder; none when it is missing.
std::set<std::string> FolderEntries(const std::string& folder);

// Starts this binary's disabled test Name ("Suite.DISABLED_Body") in Child, in Environment.
void StartChildTest(QProcess& Child, const std::string& Name,
                    const QProcessEnvironment& Environment);
// Waits for a child test to end and expects that it ran and passed.
void ExpectChildTestPassed(QProcess& Child);
// Makes flock() fail in a child started with Environment: Mode "nfs" as on a network file system
// (no exclusive lock through a descriptor not open for writing, so none on a directory), "none"
// as on one that gives no locks at all.
void FailLocks(QProcessEnvironment& Environment, const std::string& Mode);

} // namespace test
