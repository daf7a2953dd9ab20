#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace krn::test {

/// A program started by a test, its standard output on a pipe that the test reads line by line;
/// its standard error goes to the test's. The destructor ends it (SIGTERM, then SIGKILL) and
/// reaps it, so a failing test never leaves a process behind.
class ChildProcess {
public:
    /// Starts `program` with `args`; throws std::runtime_error when it cannot be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// The next line of its standard output without the line end; nothing when it ended the
    /// output or `timeout` passed first.
    [[nodiscard]] std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    /// Makes its standard output's pipe two pages small, so that a test that stops reading fills
    /// it soon; the pipe's size in bytes.
    std::size_t shrinkOutputPipe();
    /// The bytes of its standard output that wait in the pipe, unread.
    [[nodiscard]] std::size_t unreadOutput() const;
    /// Sends a signal (SIGTERM, SIGINT...).
    void signal(int signalNumber);

    /// Waits for it to end: its exit code, 128 + the signal that ended it, or nothing when
    /// `timeout` passed first.
    [[nodiscard]] std::optional<int> wait(std::chrono::milliseconds timeout);

    [[nodiscard]] pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_pending;
    std::optional<int> m_status;
};

} // namespace krn::test
