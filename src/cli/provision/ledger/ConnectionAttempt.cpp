#include "provision/ledger/ConnectionAttempt.h"

#include "provision/ledger/UnwaitedThread.h"

#include <libpq-fe.h>
#include <vector>

namespace krn::cli {

// What the waiting side and the connecting thread share; whoever leaves last frees it, and a
// connection that nobody took any more is closed by the thread.
struct ConnectionAttempt::Shared {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;         // guarded by mutex
    bool abandoned = false;    // guarded by mutex
    pg_conn* made = nullptr;   // guarded by mutex
};

ConnectionAttempt::ConnectionAttempt(const char* const* keywords, const char* const* values)
    : m_shared(std::make_shared<Shared>()) {
    std::vector<std::string> names;
    std::vector<std::string> texts;
    for (std::size_t i = 0; keywords[i] != nullptr; ++i) {
        names.emplace_back(keywords[i]);
        texts.emplace_back(values[i]);
    }
    startUnwaitedThread([shared = m_shared, names = std::move(names), texts = std::move(texts)] {
        std::vector<const char*> k;
        std::vector<const char*> v;
        for (std::size_t i = 0; i < names.size(); ++i) {
            k.push_back(names[i].c_str());
            v.push_back(texts[i].c_str());
        }
        k.push_back(nullptr);
        v.push_back(nullptr);
        pg_conn* made = PQconnectdbParams(k.data(), v.data(), 1);
        const std::lock_guard lock(shared->mutex);
        if (shared->abandoned) {
            PQfinish(made);
            return;
        }
        shared->made = made;
        shared->done = true;
        shared->ended.notify_all();
    });
}

ConnectionAttempt::~ConnectionAttempt() {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->abandoned = true;
    PQfinish(m_shared->made); // made but not taken
    m_shared->made = nullptr;
}

bool ConnectionAttempt::waitFor(std::chrono::milliseconds slice) {
    std::unique_lock lock(m_shared->mutex);
    return m_shared->ended.wait_for(lock, slice, [&] { return m_shared->done; });
}

pg_conn* ConnectionAttempt::take() {
    const std::lock_guard lock(m_shared->mutex);
    pg_conn* made = m_shared->made;
    m_shared->made = nullptr;
    return made;
}

void ConnectionAttempt::cancelDetached(pg_conn* connection) {
    PGcancel* cancel = PQgetCancel(connection);
    if (cancel == nullptr) {
        return;
    }
    // The cancel opens a connection of its own and waits for the server to close it.
    startUnwaitedThread([cancel] {
        char reason[256] = {};
        (void)PQcancel(cancel, reason, sizeof reason);
        PQfreeCancel(cancel);
    });
}

} // namespace krn::cli
