#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace krn::test {

/// A TCP port in front of the Unix socket of a test's PostgreSQL server: the network between a
/// station and its server, which the test can make misbehave. It passes the bytes both ways as
/// they come. On the test's word it holds back what the server answers to the next COMMIT
/// until a cancel request comes in (the answer then arrives just after the cancel), or cuts
/// every connection at once (a network that drops them).
class PostgresProxy {
public:
    /// In front of the server that `socketUri` (postgresql:///DB?host=DIR&user=U) names.
    explicit PostgresProxy(const std::string& socketUri);
    ~PostgresProxy();
    PostgresProxy(const PostgresProxy&) = delete;
    PostgresProxy& operator=(const PostgresProxy&) = delete;

    /// The server through the proxy, by `host` (a name that resolves to 127.0.0.1, or the
    /// address itself).
    [[nodiscard]] std::string uri(const std::string& host = "127.0.0.1") const;

    /// The server's answer to the next COMMIT that a client sends is held until a cancel
    /// request arrives.
    void holdNextCommitAnswer();
    /// Waits until a cancel request released a held answer; false after `timeout`.
    [[nodiscard]] bool waitForCancelAfterCommit(std::chrono::milliseconds timeout);
    /// Closes every connection that passes through it now.
    void cutConnections();

private:
    struct Pair {
        int client = -1;
        int server = -1;
        bool first = true;   // nothing came from the client yet
        bool holding = false; // the server's answer waits in `held`
        std::string held;
    };

    void pump();
    void accept();
    /// False when the pair ended.
    bool fromClient(Pair& pair);
    bool fromServer(Pair& pair);
    void releaseHeld();
    static void close(Pair& pair);

    std::string m_socketPath;
    std::string m_database;
    std::string m_user;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::list<Pair> m_pairs; // the pump's own
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holdNext = false;         // guarded by m_mutex
    bool m_cut = false;              // guarded by m_mutex
    bool m_cancelReleased = false;   // guarded by m_mutex
    bool m_stop = false;             // guarded by m_mutex
    std::thread m_thread;
};

} // namespace krn::test
