#include "DeviceWorker.h"

namespace krn::gui {

DeviceWorker::DeviceWorker(QObject* parent)
    : QObject(parent)
    , m_starter([](std::function<void()> loop) {
        std::unique_ptr<QThread> thread(QThread::create(std::move(loop)));
        thread->start();
        // start() leaves the thread not running when the system refused it one.
        return thread->isRunning() ? std::move(thread) : nullptr;
    }) {
    m_mailbox->receiver = this;
}

DeviceWorker::~DeviceWorker() {
    {
        const std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->receiver = nullptr;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    if (m_thread) {
        m_thread->wait();
    }
}

void DeviceWorker::Mailbox::deliver(std::function<void()> call) {
    // Posting under the lock: the receiver cannot be destroyed in between, and Qt drops the
    // queued call if the receiver is destroyed before the GUI thread runs it.
    const std::lock_guard lock(mutex);
    if (receiver != nullptr) {
        QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
    }
}

bool DeviceWorker::queue(std::function<void()> job) {
    if (!m_thread) {
        m_thread = m_starter([this] { run(); });
        if (!m_thread) {
            return false;
        }
    }
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_changed.notify_all();
    return true;
}

void DeviceWorker::waitIdle() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

void DeviceWorker::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_jobs.empty() || m_ending; });
        if (m_jobs.empty()) {
            return; // ending, and nothing left to do
        }
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace krn::gui
