/*
 * Serves DNS over UDP from a background thread. The constructor binds port 53 on the given address
 * and starts serve, which polls every 50 ms so that it notices m_stop, reads one datagram and
 * answers it through answerTo. When m_silent is set it answers nothing and only raises
 * m_unanswered. The flags are atomics shared between serve and the test's thread.
 */
#include "TestNameServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace krn::test {
namespace {

// The fixed size of a DNS message header; the question starts right after it.
constexpr std::size_t kHeader = 12;
constexpr std::uint16_t kTypeA = 1;

// The answer to `query` (a DNS message of one question): 127.0.0.1 for an address query, no
// record for any other; empty when the query cannot be read.
std::string answerTo(const std::string& query) {
    // Walks the question name as length-prefixed labels up to its zero byte: a label byte of 3
    // skips itself and 3 characters.
    std::size_t at = kHeader;
    while (at < query.size() && query[at] != 0) {
        at += 1 + static_cast<unsigned char>(query[at]);
    }
    // The zero byte is followed by two type bytes and two class bytes, so at + 5 is the end of the
    // question. A shorter query gets an empty answer, which serve still sends.
    if (at + 5 > query.size()) {
        return {};
    }
    const auto type = static_cast<std::uint16_t>((static_cast<unsigned char>(query[at + 1]) << 8) |
                                                 static_cast<unsigned char>(query[at + 2]));
    // Copying the query keeps its ID and question, so the reply matches what the resolver asked.
    std::string answer = query.substr(0, at + 5); // the header and the question
    answer[2] = static_cast<char>(0x81);          // a response, recursion desired
    answer[3] = static_cast<char>(0x80);          // recursion available, no error
    // Bytes 6 and 7 hold the answer count; bytes 8 to 11 clear the authority and additional
    // counts.
    answer[6] = 0;
    answer[7] = type == kTypeA ? 1 : 0; // answers
    answer[8] = answer[9] = answer[10] = answer[11] = 0;
    if (type == kTypeA) {
        // The question's name by reference, type A, class IN, no caching, 4 bytes: 127.0.0.1.
        const unsigned char record[] = {0xC0, kHeader, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 127, 0, 0, 1};
        answer.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    return answer;
}

} // namespace

TestNameServer::TestNameServer(const std::string& address) {
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(53);
    // If any of these steps fails, m_socket stays -1: listening() is false and no thread starts.
    if (socket < 0 || ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1 ||
        ::bind(socket, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
        m_why = "no name server can listen on " + address + ":53 here (" + std::strerror(errno) +
                ")";
        if (socket >= 0) {
            ::close(socket);
        }
        return;
    }
    m_socket = socket;
    // The thread starts only after m_socket is set, because serve reads it.
    m_thread = std::thread([this] { serve(); });
}

TestNameServer::~TestNameServer() {
    // serve sees the flag within one 50 ms poll and returns; the socket is closed only after the
    // join, so the thread never uses a closed descriptor.
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

bool TestNameServer::waitForUnanswered(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Checks every 10 ms. Only serve sets the flag, and only while silent; nothing clears it.
    while (!m_unanswered) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void TestNameServer::serve() {
    while (!m_stop) {
        pollfd polled{m_socket, POLLIN, 0};
        // A timeout or an error both lead back to the m_stop check.
        if (::poll(&polled, 1, 50) <= 0) {
            continue;
        }
        // 512 bytes is the usual size limit for a DNS message over UDP; recvfrom truncates longer
        // datagrams.
        char buffer[512];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(m_socket, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
        if (got <= 0) {
            continue;
        }
        // The query is read and dropped, so the client waits as it would on a server that hangs.
        if (m_silent) {
            m_unanswered = true;
            continue;
        }
        const std::string answer = answerTo(std::string(buffer, static_cast<std::size_t>(got)));
        (void)::sendto(m_socket, answer.data(), answer.size(), 0,
                       reinterpret_cast<sockaddr*>(&from), length);
    }
}

} // namespace krn::test
