/*
 * Keeps a locked set of live device links so that an interrupt can stop every one of them at once.
 * It records the first exit code it is given and runs an optional callback on each interrupt.
 * Scope adds a link when it is constructed and removes it when it is destroyed.
 */
#include "Interruption.h"

namespace krn::cli {

void Interruption::add(DeviceLink& link) {
    const std::lock_guard lock(m_mutex);
    m_links.insert(&link);
    // A link added after an interrupt is stopped at once, so a late start cannot run on unnoticed.
    if (m_exitCode) {
        link.stop();
    }
}

void Interruption::remove(DeviceLink& link) {
    const std::lock_guard lock(m_mutex);
    m_links.erase(&link);
}

void Interruption::interrupt(ExitCode code) {
    const std::lock_guard lock(m_mutex);
    if (!m_exitCode) {
        m_exitCode = code; // the first reason to stop is the one the run ends with
    }
    // Every interrupt stops all links again, even when the exit code has already been set.
    for (DeviceLink* link : m_links) {
        link->stop();
    }
    // The callback runs while the mutex is still held.
    if (m_onInterrupt) {
        m_onInterrupt();
    }
}

void Interruption::onInterrupt(std::function<void()> callback) {
    const std::lock_guard lock(m_mutex);
    m_onInterrupt = std::move(callback);
}

std::optional<ExitCode> Interruption::exitCode() const {
    const std::lock_guard lock(m_mutex);
    return m_exitCode;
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
