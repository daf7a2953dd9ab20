/*
 * Puts the ports that the platform's unsorted() finds into natural order of their file names: the
 * key compares the text before the trailing digits, then the digit count, then their value, then
 * the whole path as a tie-break.
 */
#include "SerialPortScan.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <tuple>

namespace krn {

namespace fs = std::filesystem;

namespace {

/// Sorts ttyS2 before ttyS10 and COM2 before COM10: the name's text before its trailing number,
/// then the number.
std::tuple<std::string, std::size_t, unsigned long long, std::string>
naturalKey(const fs::path& path) {
    const std::string name = path.filename().string();
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) {
        --digits;
    }
    // At most 18 digits reach stoull, so it cannot overflow 64 bits; ttyS10 gives (ttyS, 2, 10,
    // path), which sorts after ttyS2's (ttyS, 1, 2, path).
    const std::string number = name.substr(digits).substr(0, 18);
    return {name.substr(0, digits), number.size(), number.empty() ? 0 : std::stoull(number),
            path.string()};
}

} // namespace

SerialPortScan::SerialPortScan(fs::path sysRoot, fs::path devRoot)
    : m_sysRoot(std::move(sysRoot))
    , m_devRoot(std::move(devRoot)) {}

std::vector<SerialPortInfo> SerialPortScan::ports() const {
    std::vector<SerialPortInfo> found = unsorted();
    std::sort(found.begin(), found.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        return naturalKey(a.path) < naturalKey(b.path);
    });
    return found;
}

} // namespace krn
