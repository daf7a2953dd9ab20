// How an Interruption hears SIGINT, SIGTERM and SIGHUP; the rest of the class is the same
// everywhere.
#include "session/Interruption.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace krn::cli {
namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

ExitCode codeFor(std::uint32_t number) {
    switch (number) {
    case SIGINT:
        return ExitCode::Interrupted;
    case SIGHUP:
        return ExitCode::HungUp;
    default:
        return ExitCode::Terminated;
    }
}

} // namespace

Interruption::Interruption() {
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, &m_previousMask);
    m_signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    m_endFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
        if (m_signalFd >= 0 && m_endFd >= 0) {
            m_watcher = std::thread(&Interruption::watchSignals, this);
            return;
        }
    } catch (const std::system_error&) {
    }
    // Nobody would take the signals: they end the program as they would without us.
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

Interruption::~Interruption() {
    if (m_watcher.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(m_endFd, &one, sizeof one);
        m_watcher.join();
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    }
    for (const int fd : {m_signalFd, m_endFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void Interruption::watchSignals() {
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{m_signalFd, POLLIN, 0}, pollfd{m_endFd, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        signalfd_siginfo info{};
        while (::read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            interrupt(codeFor(info.ssi_signo));
        }
    }
}

} // namespace krn::cli
