#pragma once

#include <QObject>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace krn::gui {

/// The one thread that does the device's work: jobs run one after another, in the order they
/// were queued, so that a purge or a release queued behind an operation never overtakes it.
/// A job's result goes to the GUI thread, where its `done` runs as a queued call.
///
/// Once this object is gone, results still on their way are dropped (nothing touches a closed
/// window), but the jobs already queued still run: the last of them lets go of the device. The
/// destructor waits for them; whoever queues long work cancels it first.
///
/// The thread is a QThread, not a bare one: the results are posted from it, and Qt ends the
/// record it keeps of each thread that calls it together with a thread it started. A thread
/// that Qt did not start is ended on Windows by a watcher thread of Qt's own, whenever that gets
/// round to it: on a busy machine, after the window had begun to close, which crashed it.
class DeviceWorker : public QObject {
    Q_OBJECT
public:
    /// Starts the thread that runs the jobs, or returns null when it cannot; tests make it fail.
    using Starter = std::function<std::unique_ptr<QThread>(std::function<void()> loop)>;

    explicit DeviceWorker(QObject* parent = nullptr);
    ~DeviceWorker() override;
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    void setStarter(Starter starter) { m_starter = std::move(starter); }

    /// Queues `work`, then `done(result)` on the GUI thread. False, and neither runs, when no
    /// thread could be started.
    template <class Result>
    bool start(std::function<Result()> work, std::function<void(Result)> done) {
        auto mailbox = m_mailbox;
        return queue([mailbox, work = std::move(work), done = std::move(done)] {
            Result result = work();
            mailbox->deliver([done, result = std::move(result)] { done(result); });
        });
    }

    /// Queues work whose end nobody waits for.
    bool queue(std::function<void()> job);

    /// Blocks until every job queued so far has run. For tests: the window never waits on the
    /// worker, which may be held up by the device.
    void waitIdle();

private:
    /// Where finished work posts its result; cut off when the owner goes.
    struct Mailbox {
        std::mutex mutex;
        QObject* receiver = nullptr;
        void deliver(std::function<void()> call);
    };

    void run();

    std::shared_ptr<Mailbox> m_mailbox = std::make_shared<Mailbox>();
    Starter m_starter;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs; // guarded by m_mutex
    bool m_busy = false;                      // guarded by m_mutex: a job is running
    bool m_ending = false;                    // guarded by m_mutex
    std::unique_ptr<QThread> m_thread;
};

} // namespace krn::gui
