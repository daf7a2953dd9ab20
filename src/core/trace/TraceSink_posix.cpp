// How a TraceSink opens its file and writes to it on POSIX systems; the queue and the writer
// thread are the same everywhere.
#include "TraceSink.h"
#include "util/TemporaryNames.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krn {

namespace {

constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
constexpr mode_t kOwnerOnly = 0600;

// A new file in place of `path`: made beside it, then renamed over it, so that nobody ever
// sees the old file's mode on the new text.
int replaceRegularFile(const std::string& path) {
    const std::filesystem::path temporary = TemporaryNames::beside(path);
    const int fd = ::open(temporary.c_str(), kNewFileFlags, kOwnerOnly);
    if (fd < 0) {
        return -1;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// A FIFO without a reader would block the open until one comes: O_NONBLOCK makes that ENXIO.
// Kept non-blocking, a writer that finds it full waits in poll(), where a close can end it.
int openTrace(const std::string& path, std::string& error) {
    struct stat existing {};
    int fd = -1;
    if (::stat(path.c_str(), &existing) != 0) {
        fd = ::open(path.c_str(), kNewFileFlags, kOwnerOnly);
    } else if (S_ISREG(existing.st_mode)) {
        fd = replaceRegularFile(path);
    } else {
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        error = path + ": " +
                (errno == ENXIO && S_ISFIFO(existing.st_mode) ? std::string("nobody reads the FIFO")
                                                              : std::strerror(errno));
    }
    return fd;
}

// Standard error is shared with the shell and with the traces of other ports, and stays
// blocking: it gets whole lines, at most PIPE_BUF bytes at a time, which a writable pipe takes
// whole and in one piece, so lines of two ports never mix.
std::size_t sharedPiece(std::string_view text) {
    if (text.size() <= PIPE_BUF) {
        return text.size();
    }
    const std::size_t lastLineEnd = text.substr(0, PIPE_BUF).rfind('\n');
    return lastLineEnd == std::string_view::npos ? PIPE_BUF : lastLineEnd + 1;
}

} // namespace

std::unique_ptr<TraceSink> TraceSink::open(const std::string& path, std::string& error) {
    if (path == "-") {
        return std::unique_ptr<TraceSink>(new TraceSink(STDERR_FILENO, false, "standard error"));
    }
    const int fd = openTrace(path, error);
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<TraceSink>(new TraceSink(fd, true, path));
}

TraceSink::TraceSink(int fd, bool owned, std::string name)
    : m_fd(fd)
    , m_owned(owned)
    , m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_name(std::move(name)) {
    // The writer takes no signals: they are for the program's own watcher to take.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
        m_writer = std::thread(&TraceSink::run, this);
    } catch (const std::system_error& e) {
        m_error = m_name + ": no thread to write it (" + e.what() + ")";
        m_cut = true;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TraceSink::~TraceSink() {
    beginClose();
    const std::uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
    if (m_writer.joinable()) {
        m_writer.join();
    }
    if (m_owned) {
        ::close(m_fd);
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

bool TraceSink::writeOut(std::string_view text) {
    while (!text.empty()) {
        if (!waitWritable()) {
            return false;
        }
        const std::size_t piece = m_owned ? text.size() : sharedPiece(text);
        const ssize_t n = ::write(m_fd, text.data(), piece);
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            fail(m_name + ": " + (n == 0 ? std::string("write error") : std::strerror(errno)));
            return false;
        }
    }
    return true;
}

bool TraceSink::waitWritable() {
    for (;;) {
        int timeout = -1;
        {
            const std::lock_guard lock(m_mutex);
            if (m_closing) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    m_closeBy - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    if (m_error.empty()) {
                        m_error = m_name + ": the trace's reader did not take its end in time";
                    }
                    return false;
                }
                timeout = static_cast<int>(left.count());
            }
        }
        std::array<pollfd, 2> fds{pollfd{m_fd, POLLOUT, 0}, pollfd{m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds.data(), m_wakeFd >= 0 ? 2 : 1, timeout);
        if (ready > 0 && fds[0].revents != 0) {
            return true; // writable, or an error that the write reports
        }
        if (ready < 0 && errno != EINTR) {
            return true;
        }
        // Woken by the close: look at the grace again.
    }
}

} // namespace krn
