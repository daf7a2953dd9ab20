#include "session/Interruption.h"

namespace krn::cli {

void Interruption::add(DeviceLink& link) {
    const std::lock_guard lock(m_mutex);
    m_links.insert(&link);
    if (m_exitCode) {
        link.stop();
    }
}

void Interruption::remove(DeviceLink& link) {
    const std::lock_guard lock(m_mutex);
    m_links.erase(&link);
}

void Interruption::interrupt(ExitCode code) {
    {
        const std::lock_guard lock(m_mutex);
        // The first reason to stop is the one the run ends with, unless it was not a signal and
        // a signal follows: an operator who pressed Ctrl-C is told 130 whatever the output did.
        if (!m_exitCode || (endedBySignal(code) && !endedBySignal(*m_exitCode))) {
            m_exitCode = code;
        }
    }
    // Told before the links stop, so that it sees the run as the stop found it (which sessions
    // were still at work); outside the state's lock, so that it may ask exitCode(); under the
    // callback's own, so that onInterrupt() that takes it away waits until it has returned and
    // its owner can go.
    {
        const std::lock_guard told(m_callbackMutex);
        if (m_onInterrupt) {
            m_onInterrupt();
        }
    }
    // A link added meanwhile saw the exit code and stopped itself.
    const std::lock_guard lock(m_mutex);
    for (DeviceLink* link : m_links) {
        link->stop();
    }
}

std::function<void()> Interruption::stopWhenOutputFails() {
    return [this] { interrupt(ExitCode::Failure); };
}

void Interruption::onInterrupt(std::function<void()> callback) {
    const std::lock_guard lock(m_callbackMutex);
    m_onInterrupt = std::move(callback);
}

std::optional<ExitCode> Interruption::exitCode() const {
    const std::lock_guard lock(m_mutex);
    return m_exitCode;
}

bool Interruption::bySignal() const {
    const std::lock_guard lock(m_mutex);
    return m_exitCode && endedBySignal(*m_exitCode);
}

ExitCode Interruption::exitCodeFor(ExitCode outcome) const {
    return exitCode().value_or(outcome);
}

Interruption::Scope::Scope(Interruption& interruption, DeviceLink& link)
    : m_interruption(interruption)
    , m_link(link) {
    m_interruption.add(m_link);
}

Interruption::Scope::~Scope() {
    m_interruption.remove(m_link);
}

} // namespace krn::cli
