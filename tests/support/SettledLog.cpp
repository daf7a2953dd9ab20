#include "SettledLog.h"

#include "TemporaryDirectory.h"
#include "protocol/Marker.h"
#include "serial/SerialPort.h"
#include "serial/SpeedTable.h"

#include <array>
#include <deque>
#include <numeric>

namespace krn::test {

std::string settledLog(const std::string& portPath, const std::filesystem::path& log) {
    OpenFailure failure;
    const auto port = SerialPort::open(portPath, kDefaultSpeedIndex, failure);
    if (!port) {
        return {};
    }
    std::array<std::uint8_t, kMarkerLength> probe{};
    sendMarker(*port, probe, CommandCode::Probe);
    // What the device still sent for an exchange that the last user cut (a signal query's echo
    // that left it after the release) may come before the probe's echo: the echo is the last
    // 16 bytes once they sum to it, which no window that still holds a byte of another code does.
    std::deque<std::uint8_t> last;
    std::array<std::uint8_t, 1> byte{};
    while (port->read(byte) == 1) {
        last.push_back(byte[0]);
        if (last.size() > kMarkerLength) {
            last.pop_front();
        }
        if (last.size() == kMarkerLength &&
            std::accumulate(last.begin(), last.end(), std::uint32_t{0}) ==
                echoSum(CommandCode::Probe)) {
            return readFileBytes(log);
        }
    }
    return {};
}

} // namespace krn::test
