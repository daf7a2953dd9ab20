#pragma once

#include "session/RunDeviceSession.h"
#include "session/PortIdentity.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace krn::cli {

/// Device sessions at work at once, one thread each; sessions may be started while others run,
/// as ports appear. Every session's output shares one lock. The owner keeps the Interruption
/// that stops them all; the destructor waits for every session.
class ParallelSessions {
public:
    /// Told on the session's own thread as it ends, with its output (and record), its outcome
    /// and the seconds it took.
    using Ended = std::function<void(PortOutput& out, ExitCode code, double seconds)>;
    /// Gives the observers of a session's line, told its output, which outlives them. Nothing
    /// when the line cannot be watched as asked: the session then fails without opening the
    /// port (FileError), and `out` has told why.
    using Observers = std::vector<std::shared_ptr<LineObserver>>;
    using Observe = std::function<std::optional<Observers>(PortOutput& out)>;

    ParallelSessions(std::int32_t speedIndex, const ProtocolTimings& timings,
                     Interruption& interruption, PortOutput::Style style);
    ~ParallelSessions();
    ParallelSessions(const ParallelSessions&) = delete;
    ParallelSessions& operator=(const ParallelSessions&) = delete;

    /// Starts the session of `job` on `port` at once.
    void start(const std::string& port, DeviceJob job, Ended ended, Observe observe = {});

    /// True while a session works on the device that `port` names, under whatever name.
    [[nodiscard]] bool busyWith(const std::string& port) const;

    /// Waits until every session started so far has ended.
    void waitAll();

    /// An output for lines about `port`, as the sessions' own: under their lock, and stopping
    /// the run when standard output can no longer be written.
    [[nodiscard]] PortOutput output(const std::string& port);

    /// The lock that every session's lines are written under.
    [[nodiscard]] std::mutex& outputLock() { return m_outputLock; }

private:
    struct Session {
        std::optional<PortIdentity> device;
        std::atomic<bool> ended = false;
        std::jthread thread;
    };

    std::int32_t m_speedIndex;
    ProtocolTimings m_timings;
    Interruption& m_interruption;
    PortOutput::Style m_style;
    std::mutex m_outputLock;
    std::list<Session> m_sessions; // touched only by the thread that starts them
};

} // namespace krn::cli
