#include "SettledLog.h"

#include "TemporaryDirectory.h"
#include "protocol/Marker.h"
#include "serial/SerialPort.h"
#include "serial/SpeedTable.h"

#include <array>

namespace krn::test {

std::string settledLog(const std::string& portPath, const std::filesystem::path& log) {
    OpenFailure failure;
    const auto port = SerialPort::open(portPath, kDefaultSpeedIndex, failure);
    if (!port) {
        return {};
    }
    std::array<std::uint8_t, kMarkerLength> probe{};
    sendMarker(*port, probe, CommandCode::Probe);
    if (!readEcho(*port, probe, CommandCode::Probe)) {
        return {};
    }
    return readFileBytes(log);
}

} // namespace krn::test
