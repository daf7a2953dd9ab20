#include "WorkerThreads.h"

#include <system_error>
#include <thread>

namespace krn::gui {

WorkerThreads::WorkerThreads(QObject* parent)
    : QObject(parent) {
    m_mailbox->receiver = this;
}

WorkerThreads::~WorkerThreads() {
    const std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->receiver = nullptr;
}

void WorkerThreads::Mailbox::deliver(std::function<void()> call) {
    // Posting under the lock: the receiver cannot be destroyed in between, and Qt drops the
    // queued call if the receiver is destroyed before the GUI thread runs it.
    const std::lock_guard lock(mutex);
    if (receiver != nullptr) {
        QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
    }
}

bool WorkerThreads::startDetachedThread(std::function<void()> job) {
    try {
        std::thread(std::move(job)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace krn::gui
