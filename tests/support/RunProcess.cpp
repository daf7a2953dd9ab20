/*
 * Runs a program as a child with its three standard streams on pipes, feeds it input and collects
 * standard output and standard error under one deadline. runProcess builds argv and the
 * environment before fork, so the child makes only async-signal-safe calls in execChild. pump then
 * moves data through poll until both output pipes close or the time runs out, and reap waits for
 * the child or kills it. Every pipe is made with O_CLOEXEC, so the new program keeps only the
 * dup2'd copies.
 */
#include "RunProcess.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment from the C library, read directly by mergedEnvironment.
extern char** environ;

namespace krn::test {

namespace {

using Clock = std::chrono::steady_clock;

/// The "NAME=value" strings of the test's environment with `extra` laid over them.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
    // A map keeps one entry per name, so a name in `extra` replaces the inherited value instead of
    // duplicating it.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        // Entries without '=' are dropped.
        if (equals != std::string::npos) {
            merged[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : extra) {
        merged[name] = value;
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : merged) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// The pointers point into `texts`, which must stay alive and unchanged while argv or envp is in
// use; the trailing null ends the array as exec requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

/// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(const std::array<int, 2>& in, const std::array<int, 2>& out,
                            const std::array<int, 2>& err, const char* directory, char** argv,
                            char** envp) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // A failed chdir exits with 127, as a failed exec does, so the parent sees both the same way.
    if (directory != nullptr && ::chdir(directory) != 0) {
        ::_exit(127);
    }
    ::execvpe(argv[0], argv, envp);
    // execvpe returns only on failure; the reason goes to the err pipe and ends up in result.err.
    const char* reason = ::strerror(errno);
    [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, reason, ::strlen(reason));
    ::_exit(127);
}

/// Feeds the input and drains both outputs until the child closes them or the deadline passes.
bool pump(int& inFd, int outFd, int errFd, const std::string& input, ProcessResult& result,
          Clock::time_point deadline) {
    std::size_t written = 0;
    // Entries 0 and 1 are standard output and standard error, matching `sinks`; entry 2 is the
    // input pipe, watched for room to write.
    std::array<pollfd, 3> fds{pollfd{outFd, POLLIN, 0}, pollfd{errFd, POLLIN, 0},
                              pollfd{inFd, POLLOUT, 0}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    // The loop ends once both outputs have closed, even if input is left unwritten; runProcess
    // then closes the input pipe.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Less than 1 ms left rounds down to 0 and counts as timed out.
        if (left.count() <= 0) {
            return false;
        }
        // An interrupted poll goes round the loop again; any other poll error counts as a timeout.
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return false;
        }
        for (std::size_t i = 0; i < 2; ++i) {
            // revents also reports POLLHUP, so a hung-up pipe is read until read returns 0.
            // Setting the entry to -1 makes poll ignore it from then on.
            if (fds[i].fd >= 0 && fds[i].revents != 0) {
                std::array<char, 4096> chunk{};
                const ssize_t got = ::read(fds[i].fd, chunk.data(), chunk.size());
                if (got > 0) {
                    sinks[i]->append(chunk.data(), static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    fds[i].fd = -1;
                }
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            // Once all input is written, or when there was none, sent is 0 and the input pipe is
            // closed, so the child sees end of input.
            const ssize_t sent = written < input.size()
                                     ? ::write(inFd, input.data() + written, input.size() - written)
                                     : 0;
            if (sent > 0) {
                written += static_cast<std::size_t>(sent);
            }
            // A failed write, for example because the child closed its end (SIGPIPE is ignored),
            // also closes the input. inFd is set to -1 through the reference so that runProcess
            // does not close it a second time.
            if (sent <= 0 || written == input.size()) {
                ::close(inFd);
                inFd = -1;
                fds[2].fd = -1;
            }
        }
    }
    return true;
}

/// Waits for the child until the deadline; a child that outlives it is killed.
int reap(pid_t pid, Clock::time_point deadline, bool& timedOut) {
    if (!timedOut) {
        // A pidfd becomes readable when the child exits, which lets poll wait for only the time
        // left. If pidfd_open fails, the code goes straight to waitpid.
        const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidFd >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd exited{pidFd, POLLIN, 0};
            // poll returns 0 only when the wait ran out; a deadline already passed becomes a 0 ms
            // check.
            timedOut = ::poll(&exited, 1, static_cast<int>(std::max<long>(left.count(), 0))) == 0;
            ::close(pidFd);
        }
    }
    if (timedOut) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    // Retried on EINTR; this reaps the child whether it exited by itself or was killed.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

ProcessResult runProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments, const ProcessOptions& options) {
    // argv[0] is the program as given; execvpe searches PATH only for a name without a slash.
    std::vector<std::string> argvTexts{program.string()};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envTexts = mergedEnvironment(options.environment);
    std::vector<char*> argv = pointers(argvTexts);
    std::vector<char*> envp = pointers(envTexts);
    // An empty path makes the child skip chdir.
    const std::string directory = options.workingDirectory.string();

    std::array<int, 2> in{-1, -1}, out{-1, -1}, err{-1, -1};
    ProcessResult result;
    if (::pipe2(in.data(), O_CLOEXEC) != 0 || ::pipe2(out.data(), O_CLOEXEC) != 0 ||
        ::pipe2(err.data(), O_CLOEXEC) != 0) {
        result.exitCode = 127;
        result.err = std::strerror(errno);
        return result;
    }
    // A program that stops reading its input must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // All memory the child uses was prepared before this point.
    const pid_t pid = ::fork();
    if (pid == 0) {
        execChild(in, out, err, directory.empty() ? nullptr : directory.c_str(), argv.data(),
                  envp.data());
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        result.exitCode = 127;
        result.err = std::strerror(errno);
    } else {
        ::fcntl(in[1], F_SETFL, O_NONBLOCK);
        const auto deadline = Clock::now() + options.timeLimit;
        // pump returns false on the deadline or a poll error; reap then kills the child.
        result.timedOut = !pump(in[1], out[0], err[0], options.input, result, deadline);
        const int status = reap(pid, deadline, result.timedOut);
        // exitCode stays -1 when a signal ended the program.
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    // pump may already have closed it and set it to -1.
    if (in[1] >= 0) {
        ::close(in[1]);
    }
    return result;
}

} // namespace krn::test
