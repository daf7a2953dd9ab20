#include "SignalPoll.h"

#include "Marker.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace krn {
namespace {

constexpr std::size_t kReplyLength = 20;
constexpr std::string_view kReportTag = "+CIND:";
constexpr std::size_t kLevelDistance = 9;

} // namespace

SignalReading pollSignal(Port& port, const ProtocolTimings& timings) {
    // The device's report is longer than one poll reads; left in the queue, its tail would be
    // taken for the next poll's echo and shift that reply, and every later one further.
    port.purge();
    port.step("signal poll");
    port.setReadTimeout(timings.signalRead);
    std::array<std::uint8_t, kMarkerLength> marker{};
    sendMarker(port, marker, CommandCode::Signal);
    // The echo is read so that it does not count as reply, and is not checked.
    (void)port.read(marker);
    std::array<std::uint8_t, kReplyLength> reply{};
    const auto received = std::span(reply).first(port.read(reply));
    const auto end = std::ranges::find(received, std::uint8_t{0});
    std::string text(received.begin(), end);
    const int level = signalLevel(text);
    port.step("signal level " + std::to_string(level));
    return SignalReading{level, std::move(text)};
}

int signalLevel(std::string_view reply) {
    const std::size_t tag = reply.find(kReportTag);
    if (tag == std::string_view::npos) {
        return 0;
    }
    const std::size_t at = tag + kLevelDistance;
    if (at >= reply.size() || reply[at] < '0' || reply[at] > '5') {
        return 0;
    }
    return reply[at] - '0';
}

} // namespace krn
