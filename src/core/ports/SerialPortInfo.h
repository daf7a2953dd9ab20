#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace krn {

/// One serial port of the machine as the kernel describes it. A text that the kernel does not
/// give is empty; the USB fields are empty for a port that is no USB device.
struct SerialPortInfo {
    std::filesystem::path path;              ///< the device node, such as /dev/ttyUSB0
    std::vector<std::filesystem::path> byId; ///< the /dev/serial/by-id links to it, sorted
    std::string driver;                      ///< the kernel driver, such as ftdi_sio
    std::string usbVendorId;                 ///< four hexadecimal digits, such as 0403
    std::string usbProductId;                ///< four hexadecimal digits, such as 6001
    std::string manufacturer;                ///< the USB device's own manufacturer string
    std::string product;                     ///< the USB device's own product string
    std::string serialNumber;                ///< the USB device's own serial number string

    /// Manufacturer and product in one text, for a person to read; empty when neither is known.
    [[nodiscard]] std::string description() const;
};

} // namespace krn
