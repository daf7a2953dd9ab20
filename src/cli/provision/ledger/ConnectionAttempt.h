#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

struct pg_conn;

namespace krn::cli {

/// A connection to a PostgreSQL server made on a thread of its own, which nobody waits for:
/// libpq resolves the host's name and sends the cancel of a statement with calls that block
/// without a bound (a name server that does not answer, a server whose processes are frozen
/// with their sockets open), and a stopping station must not wait for them. The caller waits
/// for the result in slices and may walk away at any time; a connection that is made after
/// that is closed by the thread that made it.
class ConnectionAttempt {
public:
    /// Starts connecting with libpq's `keywords` and `values` (both ending with a null), whose
    /// texts are copied.
    ConnectionAttempt(const char* const* keywords, const char* const* values);
    ~ConnectionAttempt();
    ConnectionAttempt(const ConnectionAttempt&) = delete;
    ConnectionAttempt& operator=(const ConnectionAttempt&) = delete;

    /// Waits up to `slice` for the attempt to end; true once it has. The connection is then
    /// taken(), good or bad.
    [[nodiscard]] bool waitFor(std::chrono::milliseconds slice);
    /// The connection made (its status tells whether it is good); null before the attempt ended
    /// or when it was taken. The caller owns it.
    [[nodiscard]] pg_conn* take();

    /// Sends the cancel of the statement that `connection` runs from a thread nobody waits for.
    static void cancelDetached(pg_conn* connection);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace krn::cli
