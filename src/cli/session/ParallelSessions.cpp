/*
 * Starts each device session on a jthread of its own and keeps the sessions in a std::list, so
 * each Session keeps its address while its thread refers to it. Ended sessions are erased, and so
 * joined, on the next start(); waitAll() and the destructor clear the list, which joins them all.
 * Each thread builds its output, asks for its observers, runs the session, reports through Ended,
 * and only then marks itself ended.
 */
#include "session/ParallelSessions.h"

#include <algorithm>
#include <system_error>

namespace krn::cli {

ParallelSessions::ParallelSessions(std::int32_t speedIndex, const ProtocolTimings& timings,
                                   Interruption& interruption, PortOutput::Style style)
    : m_speedIndex(speedIndex)
    , m_timings(timings)
    , m_interruption(interruption)
    , m_style(style) {}

ParallelSessions::~ParallelSessions() {
    waitAll();
}

void ParallelSessions::start(const std::string& port, DeviceJob job, Ended ended, Observe observe) {
    // A station runs all day: the threads of sessions that ended are joined as new ones come.
    std::erase_if(m_sessions, [](const Session& s) { return s.ended.load(); });
    Session& session = m_sessions.emplace_back();
    session.device = PortIdentity::of(port);
    try {
        session.thread = std::jthread([this, port, job = std::move(job), ended,
                                       observe = std::move(observe), &session] {
            const auto started = std::chrono::steady_clock::now();
            PortOutput out = output(port);
            // Without an observe function there are no observers; an observe that returns nothing
            // fails the session with FileError before the port is opened.
            const std::optional<Observers> observers = observe ? observe(out) : Observers{};
            const ExitCode code = observers
                                      ? runDeviceSession(m_speedIndex, job, out, m_interruption,
                                                         m_timings, *observers)
                                      : ExitCode::FileError;
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
            if (ended) {
                ended(out, code, took.count());
            }
            // Set only after Ended has run, so busyWith() treats the device as busy until its
            // report is out.
            session.ended = true;
        });
    } catch (const std::system_error& error) {
        // Out of threads or memory for a stack: this port is not worked on, and says so; the
        // sessions already started finish their work.
        m_sessions.pop_back();
        PortOutput out = output(port);
        out.error(std::string("cannot start its thread: ") + error.what());
        if (ended) {
            ended(out, ExitCode::Failure, 0.0);
        }
    }
}

bool ParallelSessions::busyWith(const std::string& port) const {
    const auto device = PortIdentity::of(port);
    // A port that resolves to nothing is never busy.
    return device && std::ranges::any_of(m_sessions, [&](const Session& session) {
               return !session.ended.load() && session.device &&
                      session.device->sameDevice(*device);
           });
}

PortOutput ParallelSessions::output(const std::string& port) {
    // The last argument lets the output ask whether the run has already been interrupted.
    return PortOutput(port, m_outputLock, m_interruption.stopWhenOutputFails(), m_style,
                      [this] { return m_interruption.exitCode().has_value(); });
}

void ParallelSessions::waitAll() {
    m_sessions.clear();
}

} // namespace krn::cli
