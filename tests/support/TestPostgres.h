#pragma once

#include <string>

struct pg_conn;

namespace krn::test {

/// A place of its own for one test on the throw-away PostgreSQL server that run-tests starts
/// (its connection string in KRN_TEST_POSTGRES): a schema, or a whole database for a test that
/// shuts the stations out of it. Dropped with everything in it when the object goes.
///
/// Without a server the test is skipped, unless KRN_REQUIRE_POSTGRES=1 (run-tests and CI set
/// it): then it fails, so that the PostgreSQL cases can never pass unseen.
class TestPostgres {
public:
    enum class Scope { Schema, Database };

    explicit TestPostgres(Scope scope = Scope::Schema);
    ~TestPostgres();
    TestPostgres(const TestPostgres&) = delete;
    TestPostgres& operator=(const TestPostgres&) = delete;

    /// False when there is no server: the test must then skip (GTEST_SKIP() << skipped()) or
    /// return, when the constructor already failed it.
    [[nodiscard]] bool available() const { return m_admin != nullptr; }
    /// Why the test is skipped; empty when it must not be (it failed instead).
    [[nodiscard]] const std::string& skipped() const { return m_skipped; }
    /// The connection string of this test's own place.
    [[nodiscard]] const std::string& uri() const { return m_uri; }

    /// With Scope::Database: ends every connection to it and lets no new one in, as a server
    /// that went away would; letIn() undoes it.
    void shutOut();
    void letIn();

    /// Runs `sql` on the server as its administrator; false when it failed.
    bool run(const std::string& sql);

private:
    Scope m_scope;
    std::string m_name;
    std::string m_uri;
    std::string m_skipped;
    pg_conn* m_admin = nullptr;
};

} // namespace krn::test
