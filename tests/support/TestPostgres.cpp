/*
 * Gives each test its own schema or database on the server named in KRN_TEST_POSTGRES, through one
 * administrator connection kept for the object's life. The constructor connects, creates a
 * uniquely named place and derives the connection string for it. The destructor drops that place
 * before closing the connection. Without a server, the test is skipped or failed depending on
 * KRN_REQUIRE_POSTGRES.
 */
#include "TestPostgres.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

namespace krn::test {
namespace {

std::string withParameter(const std::string& uri, const std::string& parameter) {
    // Example: "x" becomes "x?p", while "x?a=1" becomes "x?a=1&p".
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + parameter;
}

std::string uniqueName() {
    static std::atomic<int> next = 0;
    // The process ID and the counter keep names apart across parallel test processes and within
    // one process: krn_test_4242_0, then krn_test_4242_1.
    return "krn_test_" + std::to_string(getpid()) + "_" + std::to_string(next++);
}

} // namespace

TestPostgres::TestPostgres(Scope scope)
    : m_scope(scope) {
    const char* server = std::getenv("KRN_TEST_POSTGRES");
    const char* required = std::getenv("KRN_REQUIRE_POSTGRES");
    // m_admin stays null, so available() is false. When a server is required, m_skipped stays
    // empty so that KRN_SKIP_UNLESS_SERVER fails the test instead of skipping it.
    if (server == nullptr || *server == '\0') {
        if (required != nullptr && std::string(required) == "1") {
            ADD_FAILURE() << "KRN_TEST_POSTGRES names no server, and KRN_REQUIRE_POSTGRES=1";
        } else {
            m_skipped = "no PostgreSQL server for the tests: run ./run-tests, or set "
                        "KRN_TEST_POSTGRES to the connection string of one "
                        "(scripts/test-postgres start DIR)";
        }
        return;
    }
    m_admin = PQconnectdb(server);
    if (PQstatus(m_admin) != CONNECTION_OK) {
        ADD_FAILURE() << "KRN_TEST_POSTGRES: " << PQerrorMessage(m_admin);
        PQfinish(m_admin);
        m_admin = nullptr;
        return;
    }
    PQsetNoticeProcessor(
        m_admin, [](void*, const char*) {}, nullptr);
    m_name = uniqueName();
    if (m_scope == Scope::Schema) {
        run("CREATE SCHEMA " + m_name);
        // The search_path option makes this schema the default for every connection made with the
        // URI; %3D is '=' percent-encoded.
        m_uri = withParameter(server, "options=-csearch_path%3D" + m_name);
    } else {
        run("CREATE DATABASE " + m_name);
        // The same server, user and socket; another database.
        std::string uri = server;
        const auto path = uri.find('/', uri.find("://") + 3);
        const auto end = uri.find('?', path);
        m_uri =
            uri.substr(0, path + 1) + m_name + (end == std::string::npos ? "" : uri.substr(end));
    }
}

TestPostgres::~TestPostgres() {
    // A skip or a failed connection leaves nothing to drop.
    if (m_admin == nullptr) {
        return;
    }
    if (m_scope == Scope::Schema) {
        run("DROP SCHEMA " + m_name + " CASCADE");
    } else {
        // WITH (FORCE) ends connections still open, so the drop does not fail on them.
        run("DROP DATABASE " + m_name + " WITH (FORCE)");
    }
    PQfinish(m_admin);
}

bool TestPostgres::run(const std::string& sql) {
    PGresult* result = PQexec(m_admin, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    // A command and a query that returns rows both count as success.
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    EXPECT_TRUE(ok) << sql << ": " << PQresultErrorMessage(result);
    PQclear(result);
    return ok;
}

void TestPostgres::shutOut() {
    run("ALTER DATABASE " + m_name + " ALLOW_CONNECTIONS false");
    // New connections are refused before existing sessions are ended, so none can reconnect in
    // between.
    run("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + m_name + "'");
}

void TestPostgres::letIn() {
    run("ALTER DATABASE " + m_name + " ALLOW_CONNECTIONS true");
}

} // namespace krn::test
