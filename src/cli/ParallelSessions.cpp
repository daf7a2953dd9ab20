/*
 * Starts device sessions one at a time on their own threads as ports come in. Each session reports
 * its exit code and duration through its Ended callback; destruction waits for all of them.
 */
#include "ParallelSessions.h"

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

void ParallelSessions::start(const std::string& port, DeviceJob job, Ended ended) {
    // A station runs all day: the threads of sessions that ended are joined as new ones come.
    std::erase_if(m_sessions, [](const Session& s) { return s.ended.load(); });
    Session& session = m_sessions.emplace_back();
    session.thread =
        std::jthread([this, port, job = std::move(job), ended = std::move(ended), &session] {
            const auto started = std::chrono::steady_clock::now();
            PortOutput out(port, m_outputLock, m_interruption, m_style);
            const ExitCode code =
                runDeviceSession(m_speedIndex, job, out, m_interruption, m_timings);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
            if (ended) {
                ended(out, code, took.count());
            }
            // ended is set after the callback, so a session is only erased once its callback has
            // returned.
            session.ended = true;
        });
}

void ParallelSessions::waitAll() {
    // Clearing destroys each Session and joins its jthread, so this blocks until every running
    // session has ended.
    m_sessions.clear();
}

} // namespace krn::cli
