#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace krn::gui {

/// Starts work on a thread of its own and hands the result to the GUI thread, where `done` runs
/// as a queued call. Once this object is gone, results still on their way are dropped: a
/// worker never touches a destroyed window, and closing the window never waits for the device.
class WorkerThreads : public QObject {
    Q_OBJECT
public:
    /// Runs a job on a new thread; false when no thread could be started.
    using Starter = std::function<bool(std::function<void()> job)>;

    explicit WorkerThreads(QObject* parent = nullptr);
    ~WorkerThreads() override;

    /// Replaces how threads are started (tests make it fail).
    void setStarter(Starter starter) { m_starter = std::move(starter); }

    /// Runs `work` off the GUI thread, then `done(result)` on it. False, and neither runs, when
    /// the thread could not be started.
    template <class Result>
    bool start(std::function<Result()> work, std::function<void(Result)> done) {
        auto mailbox = m_mailbox;
        return m_starter([mailbox, work = std::move(work), done = std::move(done)] {
            Result result = work();
            mailbox->deliver([done, result = std::move(result)] { done(result); });
        });
    }

private:
    /// Where finished work posts its result; cut off when the owner goes.
    struct Mailbox {
        std::mutex mutex;
        QObject* receiver = nullptr;
        void deliver(std::function<void()> call);
    };

    static bool startDetachedThread(std::function<void()> job);

    std::shared_ptr<Mailbox> m_mailbox = std::make_shared<Mailbox>();
    Starter m_starter = &WorkerThreads::startDetachedThread;
};

} // namespace krn::gui
