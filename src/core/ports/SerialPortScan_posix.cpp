#include "PortPaths.h"
#include "SerialPortScan.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>

namespace krn {

namespace fs = std::filesystem;

namespace {

/// The first line of a sysfs attribute without its line end; empty when it cannot be read.
std::string attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.pop_back();
    }
    return line;
}

/// The device node's name from the tty's uevent (DEVNAME=...), else the tty's own name.
std::string nodeName(const fs::path& ttyDir) {
    std::ifstream in(ttyDir / "uevent");
    constexpr std::string_view kKey = "DEVNAME=";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kKey, 0) == 0 && line.size() > kKey.size()) {
            return line.substr(kKey.size());
        }
    }
    return ttyDir.filename().string();
}

bool isInside(const fs::path& path, const fs::path& root) {
    const auto [rootEnd, pathAt] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end() && path != root;
}

/// The driver bound to a device and the bus it serves, from the link
/// .../bus/<bus>/drivers/<name>.
struct Driver {
    std::string name;
    std::string bus;
};

std::optional<Driver> driverOf(const fs::path& device) {
    std::error_code error;
    const fs::path link = fs::read_symlink(device / "driver", error);
    if (error) {
        return std::nullopt;
    }
    return Driver{link.filename().string(), link.parent_path().parent_path().filename().string()};
}

/// The serial core of newer kernels puts devices of its own ("ctrl", "port" on the serial-base
/// bus) between a UART and its tty; the driver that says what the hardware is sits above them.
std::string hardwareDriver(fs::path device, const fs::path& sysRoot) {
    while (isInside(device, sysRoot)) {
        const auto driver = driverOf(device);
        if (!driver) {
            return {};
        }
        if (driver->bus != "serial-base") {
            return driver->name;
        }
        device = device.parent_path();
    }
    return {};
}

/// Fills the USB fields from the nearest USB device above `device` (the one with idVendor).
void describeUsb(fs::path device, const fs::path& sysRoot, SerialPortInfo& port) {
    std::error_code error;
    for (; isInside(device, sysRoot); device = device.parent_path()) {
        if (fs::exists(device / "idVendor", error) && fs::exists(device / "idProduct", error)) {
            port.usbVendorId = attribute(device / "idVendor");
            port.usbProductId = attribute(device / "idProduct");
            port.manufacturer = attribute(device / "manufacturer");
            port.product = attribute(device / "product");
            port.serialNumber = attribute(device / "serial");
            return;
        }
    }
}

/// The links in the by-id directory below `devRoot` that point at `node`, sorted.
std::vector<fs::path> byIdLinks(const fs::path& node, const fs::path& devRoot);

/// Fills `port` from the tty's sysfs directory; false for a tty that is no serial port.
bool describe(const fs::path& ttyDir, const fs::path& sysRootGiven, const fs::path& devRoot,
              SerialPortInfo& port) {
    std::error_code error;
    // Virtual terminals, pseudo-terminals and the console have no device behind them.
    const fs::path device = fs::canonical(ttyDir / "device", error);
    if (error) {
        return false;
    }
    // A serial-core line reports the UART it found; 0 means none answered there.
    if (fs::exists(ttyDir / "type", error) && attribute(ttyDir / "type") == "0") {
        return false;
    }
    const fs::path sysRoot = fs::weakly_canonical(sysRootGiven, error);
    port.path = devRoot / nodeName(ttyDir);
    port.byId = byIdLinks(port.path, devRoot);
    port.driver = hardwareDriver(device, sysRoot);
    describeUsb(device, sysRoot, port);
    return true;
}

std::vector<fs::path> byIdLinks(const fs::path& node, const fs::path& devRoot) {
    std::vector<fs::path> links;
    const fs::path wanted = node.lexically_normal();
    std::error_code error;
    for (fs::directory_iterator it(byIdDirectory(devRoot), error), end; !error && it != end;
         it.increment(error)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(it->path(), linkError);
        if (linkError) {
            continue;
        }
        const fs::path resolved = target.is_absolute() ? target : it->path().parent_path() / target;
        if (resolved.lexically_normal() == wanted) {
            links.push_back(it->path());
        }
    }
    std::sort(links.begin(), links.end());
    return links;
}

} // namespace

std::vector<SerialPortInfo> SerialPortScan::unsorted() const {
    std::vector<SerialPortInfo> found;
    std::error_code error;
    for (fs::directory_iterator it(m_sysRoot / "class" / "tty", error), end; !error && it != end;
         it.increment(error)) {
        SerialPortInfo port;
        if (describe(it->path(), m_sysRoot, m_devRoot, port)) {
            found.push_back(std::move(port));
        }
    }
    return found;
}

} // namespace krn
