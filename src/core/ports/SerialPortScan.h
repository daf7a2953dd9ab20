#pragma once

#include "PortPaths.h"
#include "SerialPortInfo.h"

#include <filesystem>
#include <vector>

namespace krn {

/// Lists the serial ports of the machine from sysfs: every tty that has a device behind it,
/// except serial-core lines whose UART type is unknown (the ttyS ports that a PC reserves
/// whether or not a UART answers there). Reads only; never opens a port.
///
/// The sysfs and /dev roots are parameters so that a test can lay out a fake tree. On Windows
/// the ports are COM1, COM3...: those of the device manager (GUID_DEVINTERFACE_COMPORT, with
/// their friendly names), then those only the registry's SERIALCOMM map names; the roots are
/// not used there.
class SerialPortScan {
public:
    explicit SerialPortScan(std::filesystem::path sysRoot = "/sys",
                            std::filesystem::path devRoot = kDevDirectory);

    /// The ports in natural order of their names (ttyS2 before ttyS10); empty when sysfs cannot
    /// be read.
    [[nodiscard]] std::vector<SerialPortInfo> ports() const;

private:
    /// The ports as the platform finds them.
    [[nodiscard]] std::vector<SerialPortInfo> unsorted() const;

    std::filesystem::path m_sysRoot;
    std::filesystem::path m_devRoot;
};

} // namespace krn
