/*
 * Starts a program with its standard output on a pipe, reads that output line by line with a
 * time-out, and reaps it. The constructor spawns it, readLine buffers pipe reads in m_pending, and
 * wait polls waitpid until m_status holds the decoded exit. signal and the destructor check
 * m_status so that a reaped pid is never signalled again. The destructor moves from SIGTERM to
 * SIGKILL for a child that is still running.
 */
#include "ChildProcess.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace krn::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 so that a passed deadline makes poll return at once; a negative value would make it
// block with no limit.
int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

int decodeStatus(int status) {
    // A child killed by SIGTERM (15) gives 128 + 15 = 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    std::array<int, 2> pipeFds{};
    // dup2 in the child clears close-on-exec on its new descriptor 1, so only the copies made here
    // close on exec.
    if (pipe2(pipeFds.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const int error = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    m_stdout = pipeFds[0];
    if (error != 0) {
        ::close(m_stdout);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess() {
    if (!m_status) {
        signal(SIGTERM);
        if (!wait(std::chrono::seconds(5))) {
            signal(SIGKILL);
            (void)wait(std::chrono::seconds(5));
        }
    }
    ::close(m_stdout);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Lines left over from an earlier read are handed out before the pipe is polled again; a
        // last line without a line end is never returned.
        if (const auto end = m_pending.find('\n'); end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        pollfd entry{m_stdout, POLLIN, 0};
        if (::poll(&entry, 1, remainingMs(deadline)) <= 0) {
            return std::nullopt;
        }
        std::array<char, 512> chunk{};
        const ssize_t n = ::read(m_stdout, chunk.data(), chunk.size());
        // 0 means the child closed its output, which poll also reports as a hangup.
        if (n <= 0) {
            return std::nullopt;
        }
        m_pending.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

void ChildProcess::signal(int signalNumber) {
    // Once reaped, the pid may belong to another process.
    if (!m_status) {
        ::kill(m_pid, signalNumber);
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!m_status) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = decodeStatus(status);
        } else if (done < 0 || Clock::now() >= deadline) {
            return m_status;
        } else {
            // No descriptor tells a parent that a child ended; a short poll of waitpid does.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return m_status;
}

std::size_t ChildProcess::shrinkOutputPipe() {
    // Linux only; the kernel may round the size up, so the size it set is returned, or 0 when it
    // refused.
    const int size = ::fcntl(m_stdout, F_SETPIPE_SZ, 2 * 4096);
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

std::size_t ChildProcess::unreadOutput() const {
    int count = 0;
    return ::ioctl(m_stdout, FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
}

} // namespace krn::test
