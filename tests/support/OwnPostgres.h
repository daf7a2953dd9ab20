#pragma once

#include "TemporaryDirectory.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace krn::test {

/// A PostgreSQL server of the test's own (scripts/test-postgres), for tests that do to the
/// server what a depot's network and power do: freeze its processes with their sockets open,
/// stop it and start it again. Stopped and removed when the object goes.
///
/// Without PostgreSQL installed the test is skipped, unless KRN_REQUIRE_POSTGRES=1.
class OwnPostgres {
public:
    OwnPostgres();
    ~OwnPostgres();
    OwnPostgres(const OwnPostgres&) = delete;
    OwnPostgres& operator=(const OwnPostgres&) = delete;

    [[nodiscard]] bool available() const { return !m_uri.empty(); }
    /// Why the test is skipped; empty when it must not be (it failed instead).
    [[nodiscard]] const std::string& skipped() const { return m_skipped; }
    [[nodiscard]] const std::string& uri() const { return m_uri; }

    /// Stops (SIGSTOP) or lets go on (SIGCONT) every process of the server: its sockets stay
    /// open, and nothing answers on them.
    void freeze();
    void thaw();
    /// Stops the server at once (its connections end), and starts it again on the same data.
    void stop();
    void start();

private:
    [[nodiscard]] std::vector<pid_t> processes() const;
    bool control(const std::string& action); // a command of scripts/test-postgres

    TemporaryDirectory m_dir;
    std::string m_uri;
    std::string m_skipped;
    bool m_frozen = false;
};

} // namespace krn::test
