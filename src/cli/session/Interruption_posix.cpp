// How an Interruption hears SIGINT, SIGTERM and SIGHUP; the rest of the class is the same
// everywhere.
#include "session/Interruption.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <functional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <system_error>
#include <thread>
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

struct Interruption::Platform {
    /// Reads the blocked signals until the end is raised; each one interrupts `interruption`.
    void watch(Interruption& interruption) const;

    sigset_t previousMask{};
    int signalFd = -1; // the blocked signals, read by the watcher
    int endFd = -1;    // eventfd: the watcher ends when it is raised
    std::thread watcher;
};

Interruption::Interruption()
    : m_platform(std::make_unique<Platform>()) {
    Platform& own = *m_platform;
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, &own.previousMask);
    own.signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    own.endFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
        if (own.signalFd >= 0 && own.endFd >= 0) {
            own.watcher = std::thread(&Platform::watch, &own, std::ref(*this));
            return;
        }
    } catch (const std::system_error&) {
    }
    // Nobody would take the signals: they end the program as they would without us.
    pthread_sigmask(SIG_SETMASK, &own.previousMask, nullptr);
}

Interruption::~Interruption() {
    Platform& own = *m_platform;
    if (own.watcher.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(own.endFd, &one, sizeof one);
        own.watcher.join();
        pthread_sigmask(SIG_SETMASK, &own.previousMask, nullptr);
    }
    for (const int fd : {own.signalFd, own.endFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void Interruption::Platform::watch(Interruption& interruption) const {
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{signalFd, POLLIN, 0}, pollfd{endFd, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        signalfd_siginfo info{};
        while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            interruption.interrupt(codeFor(info.ssi_signo));
        }
    }
}

} // namespace krn::cli
