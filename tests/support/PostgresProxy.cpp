/*
 * Relays TCP connections on a loopback port to a PostgreSQL server's Unix socket, on one
 * background thread. The constructor parses the socket URI, binds a port and starts pump, which
 * polls a wake pipe, the listener and both ends of every Pair. The test's calls set flags under
 * m_mutex and write a byte to the wake pipe. Only pump touches m_pairs: after a marked COMMIT it
 * holds a pair's server bytes until a connection opens with a cancel request, then releases them
 * and signals m_changed.
 */
#include "PostgresProxy.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace krn::test {
namespace {

// The first message of a connection that cancels another's statement: its length, 16, and
// the request code 80877102, both big-endian.
constexpr unsigned char kCancelRequest[8] = {0, 0, 0, 16, 0x04, 0xD2, 0x16, 0x2E};

// The value of `name` in the query of a connection string, or empty.
std::string parameter(const std::string& uri, const std::string& name) {
    const auto query = uri.find('?');
    for (auto at = query; at != std::string::npos; at = uri.find('&', at + 1)) {
        if (uri.compare(at + 1, name.size() + 1, name + "=") == 0) {
            const auto start = at + 2 + name.size();
            return uri.substr(start, uri.find('&', start) - start);
        }
    }
    return {};
}

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

PostgresProxy::PostgresProxy(const std::string& socketUri)
    : m_socketPath(parameter(socketUri, "host") + "/.s.PGSQL.5432")
    , m_user(parameter(socketUri, "user")) {
    const auto path = socketUri.find(":///");
    m_database = socketUri.substr(path + 4, socketUri.find('?') - path - 4);
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname reads back.
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("the proxy cannot listen: ") + std::strerror(errno));
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { pump(); });
}

PostgresProxy::~PostgresProxy() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    (void)::write(m_wake[1], "x", 1);
    // After the join the pump no longer runs, so its pairs can be closed here.
    m_thread.join();
    for (Pair& pair : m_pairs) {
        close(pair);
    }
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::string PostgresProxy::uri(const std::string& host) const {
    return "postgresql://" + host + ":" + std::to_string(m_port) + "/" + m_database +
           "?user=" + m_user;
}

void PostgresProxy::holdNextCommitAnswer() {
    const std::lock_guard lock(m_mutex);
    m_holdNext = true;
}

bool PostgresProxy::waitForCancelAfterCommit(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_cancelReleased; });
}

void PostgresProxy::cutConnections() {
    {
        const std::lock_guard lock(m_mutex);
        m_cut = true;
    }
    (void)::write(m_wake[1], "x", 1);
}

void PostgresProxy::pump() {
    for (;;) {
        std::vector<pollfd> polled{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const Pair& pair : m_pairs) {
            polled.push_back({pair.client, POLLIN, 0});
            polled.push_back({pair.server, POLLIN, 0});
        }
        // A failed poll, such as one interrupted by a signal, is tried again.
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            continue;
        }
        if (polled[0].revents != 0) {
            char drained[16];
            (void)::read(m_wake[0], drained, sizeof drained);
            const std::lock_guard lock(m_mutex);
            if (m_stop) {
                return;
            }
            // The polled entries of the closed pairs are stale, so the round starts over.
            if (m_cut) {
                m_cut = false;
                for (Pair& pair : m_pairs) {
                    close(pair);
                }
                m_pairs.clear();
                continue;
            }
        }
        if (polled[1].revents != 0) {
            accept();
        }
        std::size_t at = 2;
        // A pair accepted in this round has no entry yet, so the loop stops at polled.size(). A
        // hangup shows in revents and makes recv return 0, which ends the pair.
        for (auto pair = m_pairs.begin(); pair != m_pairs.end() && at < polled.size(); at += 2) {
            const bool alive = (polled[at].revents == 0 || fromClient(*pair)) &&
                               (polled[at + 1].revents == 0 || fromServer(*pair));
            if (alive) {
                ++pair;
            } else {
                close(*pair);
                pair = m_pairs.erase(pair);
            }
        }
    }
}

void PostgresProxy::accept() {
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return;
    }
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is cut to fit sun_path, leaving room for the final zero.
    std::strncpy(address.sun_path, m_socketPath.c_str(), sizeof address.sun_path - 1);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (server >= 0) {
            ::close(server);
        }
        return;
    }
    m_pairs.push_back({.client = client, .server = server, .held = {}});
}

bool PostgresProxy::fromClient(Pair& pair) {
    char buffer[65536];
    const ssize_t got = ::recv(pair.client, buffer, sizeof buffer, 0);
    if (got <= 0) {
        return false;
    }
    const std::string_view data(buffer, static_cast<std::size_t>(got));
    // Only a connection's first bytes can be a cancel request. The held answer is sent before the
    // cancel is passed on to the server.
    if (pair.first && data.size() >= sizeof kCancelRequest &&
        std::memcmp(data.data(), kCancelRequest, sizeof kCancelRequest) == 0) {
        releaseHeld();
    }
    pair.first = false;
    {
        const std::lock_guard lock(m_mutex);
        // Any COMMIT in the received bytes matches, and only the first such pair after
        // holdNextCommitAnswer holds.
        if (m_holdNext && data.find("COMMIT") != std::string_view::npos) {
            m_holdNext = false;
            pair.holding = true;
        }
    }
    return sendAll(pair.server, data.data(), data.size());
}

bool PostgresProxy::fromServer(Pair& pair) {
    char buffer[65536];
    const ssize_t got = ::recv(pair.server, buffer, sizeof buffer, 0);
    if (got <= 0) {
        return false;
    }
    if (pair.holding) {
        // Held bytes are kept for releaseHeld, and the connection stays alive.
        pair.held.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    return sendAll(pair.client, buffer, static_cast<std::size_t>(got));
}

void PostgresProxy::releaseHeld() {
    bool released = false;
    for (Pair& pair : m_pairs) {
        if (pair.holding) {
            pair.holding = false;
            released = true;
            (void)sendAll(pair.client, pair.held.data(), pair.held.size());
            pair.held.clear();
        }
    }
    // m_cancelReleased is never cleared, so later waits return true at once.
    if (released) {
        const std::lock_guard lock(m_mutex);
        m_cancelReleased = true;
        m_changed.notify_all();
    }
}

void PostgresProxy::close(Pair& pair) {
    ::close(pair.client);
    ::close(pair.server);
}

} // namespace krn::test
