/*
 * Holds the running LineTrace behind a mutex and hands each line event to whichever trace is
 * current. start and stop swap the pointer under the lock. Each event takes a shared_ptr copy
 * through current() and calls the trace outside the lock, so a swap never waits for a write, and a
 * trace in use lives until its event returns.
 */
#include "TraceSwitch.h"

namespace krn::gui {

TraceSwitch::TraceSwitch(std::string program)
    : m_program(std::move(program)) {}

bool TraceSwitch::start(const std::string& path, bool full, std::string& error) {
    (void)stop();
    std::unique_ptr<TraceSink> sink = TraceSink::open(path, error);
    if (!sink) {
        return false;
    }
    // Read before the sink moves into the trace, which leaves `sink` empty.
    std::string name = sink->name();
    auto trace = std::make_shared<LineTrace>(std::move(sink),
                                             LineTrace::Options{m_program, "host", "", full});
    // The trace is built outside the lock; only the swap is guarded.
    const std::lock_guard lock(m_mutex);
    m_trace = std::move(trace);
    m_name = std::move(name);
    return true;
}

std::string TraceSwitch::stop() {
    std::shared_ptr<LineTrace> ending;
    std::string name;
    {
        const std::lock_guard lock(m_mutex);
        // Moved out under the lock so that the last reference, and the flush it brings, is dropped
        // only after the lock is released.
        ending = std::move(m_trace);
        name = std::move(m_name);
        m_trace.reset();
        m_name.clear();
    }
    // The trace ends (and is flushed) here, or after the event that holds it right now.
    ending.reset();
    return name;
}

bool TraceSwitch::on() const {
    return current() != nullptr;
}

std::string TraceSwitch::name() const {
    const std::lock_guard lock(m_mutex);
    return m_name;
}

std::string TraceSwitch::error() const {
    const std::shared_ptr<LineTrace> trace = current();
    return trace ? trace->error() : std::string{};
}

std::shared_ptr<LineTrace> TraceSwitch::current() const {
    const std::lock_guard lock(m_mutex);
    return m_trace;
}

void TraceSwitch::opened(std::string_view port, std::string_view settings) {
    if (const auto trace = current()) {
        trace->opened(port, settings);
    }
}

void TraceSwitch::openFailed(std::string_view port, std::string_view reason) {
    if (const auto trace = current()) {
        trace->openFailed(port, reason);
    }
}

void TraceSwitch::closed() {
    if (const auto trace = current()) {
        trace->closed();
    }
}

void TraceSwitch::transferred(const LineTransfer& transfer) {
    if (const auto trace = current()) {
        trace->transferred(transfer);
    }
}

void TraceSwitch::purged() {
    if (const auto trace = current()) {
        trace->purged();
    }
}

void TraceSwitch::cancelled() {
    if (const auto trace = current()) {
        trace->cancelled();
    }
}

void TraceSwitch::paused(std::chrono::milliseconds span, bool completed, Time start, Time end) {
    if (const auto trace = current()) {
        trace->paused(span, completed, start, end);
    }
}

void TraceSwitch::step(std::string_view text) {
    if (const auto trace = current()) {
        trace->step(text);
    }
}

} // namespace krn::gui
