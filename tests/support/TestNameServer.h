#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace krn::test {

/// A name server of a test's own on a loopback address, for a resolver that a program reads
/// from a resolv.conf of the test's (bind-mounted in a mount namespace of its own): it answers
/// every address query with 127.0.0.1 (and every other query with no record) until it is told
/// to fall silent; from then on it takes the queries and answers none, as a name server that
/// hangs does.
class TestNameServer {
public:
    /// Listens on UDP port 53 of `address` (a loopback address); see listening().
    explicit TestNameServer(const std::string& address);
    ~TestNameServer();
    TestNameServer(const TestNameServer&) = delete;
    TestNameServer& operator=(const TestNameServer&) = delete;

    /// False when port 53 cannot be had here (not root; taken); `why` says why.
    [[nodiscard]] bool listening() const { return m_socket >= 0; }
    [[nodiscard]] const std::string& why() const { return m_why; }

    /// From now on no query is answered.
    void fallSilent() { m_silent = true; }
    /// Waits until a query came that it did not answer; false after `timeout`.
    [[nodiscard]] bool waitForUnanswered(std::chrono::milliseconds timeout) const;

private:
    void serve();

    int m_socket = -1;
    std::string m_why;
    std::atomic<bool> m_silent = false;
    std::atomic<bool> m_unanswered = false;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace krn::test
