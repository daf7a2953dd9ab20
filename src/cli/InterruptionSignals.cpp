// How an Interruption hears SIGINT and SIGTERM; the rest of the class is the same everywhere.
#include "Interruption.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace krn::cli {
namespace {

// The handler may only do what is safe in a signal handler: hand the signal's number to the
// watcher thread, which does the rest.
int g_signalPipe = -1;

void onSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    (void)!::write(g_signalPipe, &byte, 1);
    errno = saved;
}

constexpr unsigned char kEndWatch = 0;

ExitCode codeFor(int number) {
    return number == SIGINT ? ExitCode::Interrupted : ExitCode::Terminated;
}

} // namespace

Interruption::Interruption() {
    if (::pipe2(m_pipe, O_CLOEXEC) != 0) {
        return; // no way to hear signals: they end the program as they would without us
    }
    g_signalPipe = m_pipe[1];
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_previousInt);
    sigaction(SIGTERM, &action, &m_previousTerm);
    try {
        m_watcher = std::thread(&Interruption::watchSignals, this);
    } catch (const std::system_error&) {
        // Nobody would hear the handler: signals end the program as they would without us.
        sigaction(SIGINT, &m_previousInt, nullptr);
        sigaction(SIGTERM, &m_previousTerm, nullptr);
        g_signalPipe = -1;
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
        m_pipe[0] = m_pipe[1] = -1;
    }
}

Interruption::~Interruption() {
    if (m_pipe[0] < 0) {
        return;
    }
    sigaction(SIGINT, &m_previousInt, nullptr);
    sigaction(SIGTERM, &m_previousTerm, nullptr);
    (void)!::write(m_pipe[1], &kEndWatch, 1);
    if (m_watcher.joinable()) {
        m_watcher.join();
    }
    g_signalPipe = -1;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void Interruption::watchSignals() {
    for (;;) {
        unsigned char number = kEndWatch;
        const ssize_t n = ::read(m_pipe[0], &number, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n != 1 || number == kEndWatch) {
            return;
        }
        interrupt(codeFor(number));
    }
}

} // namespace krn::cli
