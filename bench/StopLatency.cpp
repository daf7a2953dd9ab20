/*
 * Times how soon a stop ends an image write that a pseudo-terminal holds up at speed index 0. Each
 * run opens a fresh pty pair and a DeviceLink on its terminal, and starts writeImage on another
 * thread. It then plays the device from the master end: it takes the 16-byte marker, answers with
 * 16 bytes, and checks that after 300 ms the write is still pending. Next it stops the link and
 * times the write's return, lets the link go, and reads until 64 equal marker bytes in a row
 * arrive, timed from the same instant. Any step that fails throws.
 */
#include "StopLatency.h"

#include "PtyPair.h"
#include "protocol/DeviceLink.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <poll.h>
#include <stdexcept>

namespace krn::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int32_t kSlowestIndex = 0; // 2400 bit/s

double seconds(Clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

// Reads what the host sent until the release marker's last byte has come.
bool releaseArrived(const test::PtyPair& pty) {
    // run carries over from one read to the next, so a run split across two chunks still counts;
    // any other byte resets it, e.g. 60 marker bytes and then one other byte leave 0.
    std::size_t run = 0;
    for (;;) {
        pollfd entry{pty.masterFd(), POLLIN, 0};
        // Waits at most 5000 ms for data. A time-out, a poll error, or a read of zero or fewer
        // bytes ends the wait with false.
        if (::poll(&entry, 1, 5000) != 1) {
            return false;
        }
        std::uint8_t chunk[4096];
        const ssize_t n = ::read(pty.masterFd(), chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            run = chunk[i] == 0xCF ? run + 1 : 0;
        }
        if (run >= 64) {
            return true;
        }
    }
}

// values is a copy sorted here; for an even count the median is the upper middle one, e.g. index 2
// of 4.
void describe(const char* what, std::vector<double> values) {
    std::ranges::sort(values);
    std::printf("%s: median %.1f ms, min %.1f ms, max %.1f ms (%zu runs)\n", what,
                values[values.size() / 2] * 1000, values.front() * 1000, values.back() * 1000,
                values.size());
}

} // namespace

StopLatency measureStopLatency(int runs) {
    StopLatency latency;
    for (int run = 0; run < runs; ++run) {
        test::PtyPair pty;
        OpenFailure failure;
        const auto link = DeviceLink::open(pty.terminalPath(), kSlowestIndex, failure);
        if (!link) {
            throw std::runtime_error(failure.reason);
        }
        auto writing =
            std::async(std::launch::async, [&] { return link->writeImage(ConfigFields{}); });
        if (pty.receive(16, std::chrono::seconds(5)).size() != 16) {
            throw std::runtime_error("no write marker");
        }
        pty.send(std::vector<std::uint8_t>(16, 0xCB));
        // The payload fills the terminal, which nobody reads, and the write is held up.
        if (writing.wait_for(std::chrono::milliseconds(300)) != std::future_status::timeout) {
            throw std::runtime_error("the write was not held up");
        }
        const auto stopped = Clock::now();
        // The stop must come before get, which would otherwise wait out the held-up write; the
        // clock starts just before it, so toReturn includes the stop call itself.
        link->stop();
        (void)writing.get();
        latency.toReturn.push_back(seconds(Clock::now() - stopped));
        // The release is timed from the same instant as the return, so each toRelease is at least
        // its run's toReturn.
        link->letGo();
        if (!releaseArrived(pty)) {
            throw std::runtime_error("no release");
        }
        latency.toRelease.push_back(seconds(Clock::now() - stopped));
    }
    return latency;
}

void printStopLatency(const StopLatency& latency) {
    describe("A stop during a held-up write at 2400 bit/s: the write returned", latency.toReturn);
    describe("... and the release had reached the device", latency.toRelease);
}

} // namespace krn::bench
