/*
 * Runs an external program, feeds it input and returns its standard output. One poll loop serves
 * all three pipes, so neither side can stall on a full pipe while the other waits. Problems are
 * recorded as non-fatal test failures, and error output appears in the message for a failed exit.
 */
#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace test {

namespace {

// Both ends of a pipe, closed when it goes.
struct Pipe {
    int End[2] = {-1, -1};
    Pipe() {
        // Close-on-exec keeps the parent's ends out of the child, which would otherwise hold its
        // own input open and never see its end.
        if (pipe2(End, O_CLOEXEC) != 0)
            End[0] = End[1] = -1;
    }
    ~Pipe() {
        Close(0);
        Close(1);
    }
    void Close(int side) {
        if (End[side] >= 0)
            close(End[side]);
        // The -1 makes a second Close harmless, ends the read loop and makes poll skip the slot.
        End[side] = -1;
    }
};

} // namespace

// The tool is started by posix_spawn, not QProcess: the C library's child runs nothing but the
// exec, while QProcess's child runs library calls in the parent's memory, which confuses
// ThreadSanitizer's record of the test's own threads afterwards.
QByteArray RunPeer(const QString& program, const QStringList& arguments, const QByteArray& input) {
    // Writing to a tool that has stopped reading then fails with an error instead of killing the
    // test process.
    static const bool ignorePipe = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignorePipe;
    Pipe in, out, err;
    if (in.End[0] < 0 || out.End[0] < 0 || err.End[0] < 0) {
        ADD_FAILURE() << "no pipe for " << program.toStdString();
        return {};
    }
    std::vector<std::string> words{program.toStdString()};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    // Pointers are taken only once words is complete, since its growth could move the strings.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.End[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.End[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.End[1], 2);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends; holding the write ends open would keep the reads from
    // ever reaching end of file.
    in.Close(0);
    out.Close(1);
    err.Close(1);
    if (started != 0) {
        ADD_FAILURE() << program.toStdString() << " does not start: " << std::strerror(started);
        return {};
    }
    // A blocking write could hang while the child waits for its output to be drained.
    fcntl(in.End[1], F_SETFL, O_NONBLOCK);

    QByteArray output, errors;
    qsizetype written = 0;
    if (input.isEmpty())
        in.Close(1);
    // One deadline covers the whole exchange, not each poll.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    bool timedOut = false;
    while (out.End[0] >= 0 || err.End[0] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // The zeroed revents mean an interrupted poll falls through with nothing to do.
        pollfd fds[3] = {{in.End[1], POLLOUT, 0}, {out.End[0], POLLIN, 0}, {err.End[0], POLLIN, 0}};
        if (poll(fds, 3, int(left.count())) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t n = write(in.End[1], input.constData() + written,
                                    size_t(std::min<qsizetype>(input.size() - written, 65536)));
            if (n > 0)
                written += n;
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                in.Close(1);
        }
        for (int k = 1; k < 3; ++k) {
            // A hang-up can leave data in the pipe, so reading goes on until read returns 0.
            if (!(fds[k].revents & (POLLIN | POLLERR | POLLHUP)))
                continue;
            Pipe& from = k == 1 ? out : err;
            char buffer[65536];
            const ssize_t n = read(from.End[0], buffer, sizeof buffer);
            if (n > 0)
                (k == 1 ? output : errors).append(buffer, n);
            else if (n == 0 || errno != EINTR)
                from.Close(0);
        }
    }
    // Output may end before all input is written; closing here lets a child still reading finish
    // before the wait.
    in.Close(1);
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The killed child has been reaped by now, and its partial output is dropped. A failed exit
    // below still returns what was read.
    if (timedOut) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << errors.toStdString();
    return output;
}

} // namespace test
