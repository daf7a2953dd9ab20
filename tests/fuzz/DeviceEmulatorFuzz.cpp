// Any bytes from a host to the emulated device: its marker detector, its command loop and the
// data it takes after a clock set and an image write, under any fault plan. The first line of
// the input names the faults (comma-separated, as --fault takes them; the emulator's own parser
// drops what it does not know); the rest is what the host sends, "@@P@" marking a pause.
// The device never crashes nor waits; it answers nothing unless the host sent a run of 16 equal
// bytes; whatever the host wrote, the image that it keeps has a checksum that matches.
#include "DeviceEmulator.h"
#include "FuzzInput.h"
#include "ScriptedDeviceLine.h"

#include <algorithm>

namespace {

using krn::fuzz::check;

bool hasRunOf16(std::span<const std::uint8_t> bytes) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        run = i > 0 && bytes[i] == bytes[i - 1] ? run + 1 : 1;
        if (run >= 16) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace krn::sim;
    const std::span<const std::uint8_t> input(data, size);
    const auto newline = std::find(input.begin(), input.end(), std::uint8_t{'\n'});
    FaultPlan faults;
    for (const auto entry : krn::fuzz::split({input.begin(), newline}, ",")) {
        (void)faults.add(krn::fuzz::textOf(entry));
    }
    const auto host = newline == input.end() ? input.last(0) : std::span(newline + 1, input.end());

    const auto pieces = krn::fuzz::split(host, "@@P@");
    std::vector<std::uint8_t> sentByHost;
    for (const auto piece : pieces) {
        sentByHost.insert(sentByHost.end(), piece.begin(), piece.end());
    }
    std::atomic<bool> finished{false};
    krn::fuzz::ScriptedDeviceLine line(pieces, finished);
    DeviceClock clock;
    ImageStore image;
    ExchangeLog log;
    DeviceEmulator device(DeviceParts{line, clock, image, faults, log, 3});
    device.run(finished);

    check(device.vanished() == line.vanished());
    check(line.sent() == 0 || hasRunOf16(sentByHost));
    check(krn::image::checksumMatches(image.image()));
    return 0;
}
