#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Peers that run beside a test's own threads start through posix_spawn rather than QProcess. Qt
// starts a child with vfork semantics, the child running on the starting thread's sanitizer
// state until it executes the tool; ThreadSanitizer then misses that thread's locks and reports
// races that are none. glibc's posix_spawn child runs no instrumented code.
namespace test {

// Runs Command (the program, found on the path, then its arguments) with the test's output and
// waits for it; a tool that cannot start or exits with an error fails the calling test.
void RunSpawned(const std::vector<std::string>& Command);

// A peer that keeps running (a server), its standard input a pipe: closing that pipe stops it,
// and one that has not ended five seconds later is killed.
class TSpawnedPeer {
public:
    explicit TSpawnedPeer(const std::vector<std::string>& Command);
    ~TSpawnedPeer();
    TSpawnedPeer(const TSpawnedPeer&) = delete;
    TSpawnedPeer& operator=(const TSpawnedPeer&) = delete;

    // The first line of its standard output, waited for up to ten seconds; empty when none came.
    const std::string& FirstLine() const { return fFirstLine; }

private:
    pid_t fPid = -1;
    int fInput = -1, fOutput = -1;
    std::string fFirstLine;
};

} // namespace test
