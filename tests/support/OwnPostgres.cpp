/*
 * Runs a private PostgreSQL server under the test's temporary folder through the test-postgres
 * script, and fakes network and power faults on it. The constructor starts the server and keeps
 * the URI the script prints, or records why the test is skipped. freeze and thaw signal every
 * process found from postmaster.pid and /proc. The destructor thaws a frozen server before running
 * the stop command.
 */
#include "OwnPostgres.h"

#include "RunProcess.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace krn::test {
namespace {

const std::string kScript = KRN_SOURCE_DIR "/scripts/test-postgres";

// The folder's server: below it, so that its data and socket go with the test's folder.
std::filesystem::path serverDir(const TemporaryDirectory& dir) {
    return dir / "pg";
}

// The parent process of `pid`, from the 4th field of /proc/PID/stat.
pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name in parentheses may itself hold spaces or ')', so the fields are read after
    // the last ')'; an unreadable file gives 0.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

} // namespace

OwnPostgres::OwnPostgres() {
    // The server runs as its own user when the tests run as root: it must get into the folder.
    std::filesystem::permissions(m_dir.path(), std::filesystem::perms::others_exec |
                                                   std::filesystem::perms::group_exec,
                                 std::filesystem::perm_options::add);
    const ProcessResult started = runProcess(kScript, {"start", serverDir(m_dir).string()});
    if (started.exitCode == 0) {
        // Only the first line of the script's output is the URI.
        m_uri = started.out.substr(0, started.out.find('\n'));
        return;
    }
    const char* required = std::getenv("KRN_REQUIRE_POSTGRES");
    if (required != nullptr && std::string(required) == "1") {
        // m_skipped stays empty here, so the test fails instead of being skipped.
        ADD_FAILURE() << "a PostgreSQL server of the test's own did not start: " << started.err;
    } else {
        m_skipped = "no PostgreSQL server can be started here: " + started.err;
    }
}

OwnPostgres::~OwnPostgres() {
    if (m_frozen) {
        thaw();
    }
    (void)runProcess(kScript, {"stop", serverDir(m_dir).string()});
}

std::vector<pid_t> OwnPostgres::processes() const {
    std::ifstream pidFile(serverDir(m_dir) / "data" / "postmaster.pid");
    pid_t postmaster = 0;
    pidFile >> postmaster;
    std::vector<pid_t> found;
    // A missing or unreadable pid file gives no processes.
    if (postmaster <= 0) {
        return found;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only numeric names are processes. The error_code overload makes an unreadable /proc
        // yield nothing instead of throwing.
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            parentOf(std::stoi(name)) == postmaster) {
            found.push_back(std::stoi(name));
        }
    }
    // The postmaster comes after its children.
    found.push_back(postmaster);
    return found;
}

void OwnPostgres::freeze() {
    for (const pid_t pid : processes()) {
        ::kill(pid, SIGSTOP);
    }
    m_frozen = true;
}

void OwnPostgres::thaw() {
    for (const pid_t pid : processes()) {
        ::kill(pid, SIGCONT);
    }
    m_frozen = false;
}

bool OwnPostgres::control(const std::string& action) {
    const ProcessResult result = runProcess(kScript, {action, serverDir(m_dir).string()});
    // A non-fatal failure, so the test goes on.
    EXPECT_EQ(result.exitCode, 0) << action << ": " << result.err;
    return result.exitCode == 0;
}

void OwnPostgres::stop() {
    (void)control("halt");
}

void OwnPostgres::start() {
    (void)control("resume");
}

} // namespace krn::test
