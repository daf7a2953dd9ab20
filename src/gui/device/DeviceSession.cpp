#include "DeviceSession.h"

#include <utility>

namespace krn::gui {

DeviceSession::DeviceSession(ProtocolTimings timings, std::shared_ptr<LineObserver> trace)
    : m_timings(timings)
    , m_opener([](const std::string& name, std::int32_t speedIndex, OpenFailure& failure,
                  const ProtocolTimings& linkTimings,
                  const std::vector<std::shared_ptr<LineObserver>>& observers) {
        return DeviceLink::open(name, speedIndex, failure, linkTimings, observers);
    }) {
    if (trace) {
        m_observers.push_back(std::move(trace));
    }
}

DeviceSession::~DeviceSession() {
    if (m_link) {
        // The window is closing: whatever runs gives up at once, and the device is released
        // so that it answers the next connection without first waiting out its own time-outs.
        m_link->stop();
        disconnect();
    }
    // The worker's destructor runs the jobs queued so far, the one above included.
}

namespace {

/// What an open on the worker hands to the GUI thread.
struct Opened {
    OpenFailure failure;
    std::shared_ptr<DeviceLink> link;
};

} // namespace

bool DeviceSession::startOpen(const std::string& name, std::int32_t speedIndex,
                              std::function<void(OpenFailure)> done) {
    // Queued behind the last connection's close: until it has run, the port and its lock are
    // still ours and the open would be refused.
    const std::uint64_t open = ++m_opens;
    return m_worker.start<Opened>(
        [name, speedIndex, timings = m_timings, observers = m_observers, opener = m_opener] {
            Opened opened;
            opened.link = opener(name, speedIndex, opened.failure, timings, observers);
            return opened;
        },
        [this, open, done = std::move(done)](const Opened& opened) {
            if (open != m_opens) {
                // Cancelled while the port was opening: holding it now would keep the port
                // and its lock while the window shows CONNECT. Nothing was sent on it yet.
                if (opened.link) {
                    (void)m_worker.queue([link = opened.link]() mutable { link.reset(); });
                }
                return;
            }
            m_link = opened.link;
            done(opened.failure);
        });
}

void DeviceSession::addObserver(std::shared_ptr<LineObserver> observer) {
    m_observers.push_back(std::move(observer));
}

void DeviceSession::adopt(std::unique_ptr<DeviceLink> link) {
    m_link = std::move(link);
}

std::string DeviceSession::interruption() const {
    return m_link ? m_link->interruption() : std::string{};
}

void DeviceSession::disconnect() {
    close(true);
}

void DeviceSession::drop() {
    close(false);
}

void DeviceSession::close(bool release) {
    if (!m_link) {
        return;
    }
    std::shared_ptr<DeviceLink> link = std::move(m_link);
    // The last reference goes with the job, which closes the port on the worker.
    const bool queued = m_worker.queue([link, release]() mutable {
        if (release) {
            link->letGo();
        }
        link.reset();
    });
    (void)queued; // without a worker the port closes here, when `link` goes
}

void DeviceSession::cancel() {
    ++m_opens; // an open still on its way is dropped when it ends
    m_wanted = 0;
    if (m_link) {
        m_link->cancel(m_lastTicket);
    }
}

void DeviceSession::purge() {
    if (m_link) {
        (void)m_worker.queue([link = m_link] { link->purge(); });
    }
}

void DeviceSession::releaseKeepingPort() {
    if (m_link) {
        (void)m_worker.queue([link = m_link] {
            link->purge();
            if (!link->lost()) {
                link->release();
            }
        });
    }
}

template <class Result>
bool DeviceSession::start(std::function<Result(DeviceLink&)> operation,
                          std::function<void(Result)> done) {
    if (!m_link) {
        return false;
    }
    const DeviceLink::Ticket ticket = m_link->issueTicket();
    const bool started = m_worker.start<Result>(
        [link = m_link, ticket, operation = std::move(operation)] {
            return link->runAs(ticket, [&] { return operation(*link); });
        },
        [this, ticket, done = std::move(done)](Result result) {
            if (ticket == m_wanted) {
                done(std::move(result));
            }
        });
    if (started) {
        m_lastTicket = ticket;
        m_wanted = ticket;
    }
    return started;
}

bool DeviceSession::startHandshake(std::function<void(HandshakeResult)> done) {
    return start<HandshakeResult>([](DeviceLink& link) { return link.connect(); }, std::move(done));
}

bool DeviceSession::startRead(std::function<void(ImageReadResult)> done) {
    return start<ImageReadResult>([](DeviceLink& link) { return link.readImage(); },
                                  std::move(done));
}

bool DeviceSession::startWrite(const ConfigFields& fields, std::function<void(bool)> done) {
    return start<bool>([fields](DeviceLink& link) { return link.writeImage(fields); },
                       std::move(done));
}

bool DeviceSession::startDump(std::filesystem::path file, std::function<void(DumpResult)> done) {
    return start<DumpResult>([file = std::move(file)](DeviceLink& link) { return link.dump(file); },
                             std::move(done));
}

bool DeviceSession::startSignalPoll(std::function<void(SignalReading)> done) {
    return start<SignalReading>([](DeviceLink& link) { return link.pollSignal(); },
                                std::move(done));
}

} // namespace krn::gui
