/*
 * Starts external programs through posix_spawnp, either run to completion or kept in the
 * background by an object that owns the process and two pipes. The constructor starts the child
 * and blocks for its first output line; the destructor ends the child and reaps it. A failed start
 * is a non-fatal test failure, and the process id of -1 it leaves makes later steps skip the
 * child.
 */
#include "SpawnedPeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace test {

namespace {

using Clock = std::chrono::steady_clock;

// Starts Command with Actions; answers its process id, or -1 (and a failure of the calling test).
pid_t Spawn(const std::vector<std::string>& Command, const posix_spawn_file_actions_t* Actions) {
    std::vector<char*> argv;
    for (const std::string& argument : Command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], Actions, nullptr, argv.data(), environ);
    if (error != 0) {
        ADD_FAILURE() << Command[0] << " does not start: " << std::strerror(error);
        return -1;
    }
    return pid;
}

// Waits up to Timeout for Pid to end; answers whether it did.
bool Reaped(pid_t Pid, std::chrono::milliseconds Timeout) {
    const Clock::time_point deadline = Clock::now() + Timeout;
    for (;;) {
        const pid_t ended = waitpid(Pid, nullptr, WNOHANG);
        // 0 means still running; an error (-1) also counts as ended, so the caller does not go on
        // to kill that id.
        if (ended != 0)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

void RunSpawned(const std::vector<std::string>& Command) {
    const pid_t pid = Spawn(Command, nullptr);
    int status = 0;
    // The check on pid keeps a failed start from being reported twice, and from reaching waitpid
    // as -1, which would wait for any child.
    if (pid > 0 &&
        (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
        ADD_FAILURE() << Command[0] << " failed";
}

TSpawnedPeer::TSpawnedPeer(const std::vector<std::string>& Command) {
    // Close-on-exec, so that a later peer does not hold this one's input open.
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes for " << Command[0];
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    fPid = Spawn(Command, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With our copies of the child's ends closed, the read below sees end of file once the child
    // exits instead of waiting out the deadline.
    close(input[0]);
    close(output[1]);
    fInput = input[1];
    fOutput = output[0];
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    pollfd readable{fOutput, POLLIN, 0};
    char c = 0;
    while (fPid > 0 && Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The count is cut to whole milliseconds, so 1 is added to keep the last fraction from
        // polling with no wait. Reading single bytes leaves whatever follows the newline in the
        // pipe.
        if (poll(&readable, 1, int(left.count()) + 1) <= 0 || read(fOutput, &c, 1) != 1 ||
            c == '\n')
            break;
        fFirstLine += c;
    }
}

TSpawnedPeer::~TSpawnedPeer() {
    if (fInput >= 0)
        close(fInput);
    if (fPid > 0 && !Reaped(fPid, std::chrono::seconds(5))) {
        kill(fPid, SIGKILL);
        waitpid(fPid, nullptr, 0);
    }
    // Closed only after the peer has ended, so that output it writes while stopping does not raise
    // SIGPIPE in it.
    if (fOutput >= 0)
        close(fOutput);
}

} // namespace test
