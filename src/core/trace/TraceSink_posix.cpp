// How a TraceSink opens its file and writes to it on POSIX systems; the queue and the writer
// thread are the same everywhere.
#include "TraceSink.h"
#include "util/PrivateFile.h"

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

// A FIFO without a reader would block the open until one comes: O_NONBLOCK makes that ENXIO.
// Kept non-blocking, a writer that finds it full waits in poll(), where a close can end it.
int openTrace(const std::string& path, std::string& error) {
    struct stat existing {};
    int fd = -1;
    if (::stat(path.c_str(), &existing) != 0) {
        fd = createPrivateFile(path);
    } else if (S_ISREG(existing.st_mode)) {
        fd = replaceWithPrivateFile(path);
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

// Waits until `fd` takes more (or has an error for the write to report); false once the
// close's grace, which `graceLeft` tells at each turn, has run out. The close wakes the wait
// through `wakeFd`.
template <typename GraceLeft>
bool waitWritable(int fd, int wakeFd, GraceLeft graceLeft) {
    for (;;) {
        int timeout = -1;
        if (const auto left = graceLeft()) {
            if (left->count() <= 0) {
                return false;
            }
            timeout = static_cast<int>(left->count());
        }
        std::array<pollfd, 2> fds{pollfd{fd, POLLOUT, 0}, pollfd{wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds.data(), wakeFd >= 0 ? 2 : 1, timeout);
        if (ready > 0 && fds[0].revents != 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return true;
        }
    }
}

} // namespace

struct TraceSink::Platform {
    Platform(int stream, bool ownsStream)
        : fd(stream)
        , owned(ownsStream)
        , wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Platform() {
        if (owned) {
            ::close(fd);
        }
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    int fd = -1;
    bool owned = false;
    int wakeFd = -1; // eventfd: the sink is closing
};

std::unique_ptr<TraceSink> TraceSink::open(const std::string& path, std::string& error) {
    if (path == "-") {
        return std::unique_ptr<TraceSink>(
            new TraceSink(std::make_unique<Platform>(STDERR_FILENO, false), "standard error"));
    }
    const int fd = openTrace(path, error);
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<TraceSink>(new TraceSink(std::make_unique<Platform>(fd, true), path));
}

TraceSink::TraceSink(std::unique_ptr<Platform> platform, std::string name)
    : m_platform(std::move(platform))
    , m_name(std::move(name)) {
    // The writer takes no signals: they are for the program's own watcher to take.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    startWriter();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TraceSink::~TraceSink() {
    beginClose();
    const std::uint64_t one = 1;
    (void)!::write(m_platform->wakeFd, &one, sizeof one);
    if (m_writer.joinable()) {
        m_writer.join();
    }
}

bool TraceSink::writeOut(std::string_view text) {
    while (!text.empty()) {
        if (!waitWritable(m_platform->fd, m_platform->wakeFd, [this] { return graceLeft(); })) {
            return false;
        }
        const std::size_t piece = m_platform->owned ? text.size() : sharedPiece(text);
        const ssize_t n = ::write(m_platform->fd, text.data(), piece);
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

} // namespace krn
