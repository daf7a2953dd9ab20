/*
 * Lists the machine's serial ports for the "ports" subcommand, either as a JSON array or as an
 * aligned table. SerialPortScan supplies the list. printJson turns empty strings into null.
 * printTable pads the first four columns to their widest entry and appends the description. The
 * command ends with Success whatever it finds.
 */
#include "device/PortsCommand.h"

#include "ports/SerialPortScan.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace krn::cli {

namespace {

nlohmann::ordered_json textOrNull(const std::string& text) {
    // An unknown value prints as JSON null rather than "", so consumers can tell absence from an
    // empty string.
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

void printJson(const std::vector<SerialPortInfo>& ports) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SerialPortInfo& port : ports) {
        nlohmann::ordered_json byId = nlohmann::ordered_json::array();
        for (const auto& link : port.byId) {
            // JSON lists every by-id link; the table shows only the first.
            byId.push_back(link.string());
        }
        list.push_back({{"path", port.path.string()},
                        {"byId", byId},
                        {"driver", textOrNull(port.driver)},
                        {"usbVendorId", textOrNull(port.usbVendorId)},
                        {"usbProductId", textOrNull(port.usbProductId)},
                        {"manufacturer", textOrNull(port.manufacturer)},
                        {"product", textOrNull(port.product)},
                        {"serialNumber", textOrNull(port.serialNumber)}});
    }
    // A device's own strings are not always UTF-8; a bad byte must not cost the whole list.
    std::cout << list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

/// Columns path, by-id name, driver, vendor:product, each "-" when unknown, then the
/// description, so that the first four split on blanks.
void printTable(const std::vector<SerialPortInfo>& ports) {
    constexpr std::size_t kColumns = 4;
    std::vector<std::array<std::string, kColumns>> rows;
    std::array<std::size_t, kColumns> widths{};
    for (const SerialPortInfo& port : ports) {
        // One empty half still prints the colon, for example vendor "0403" with no product gives
        // "0403:"; only both empty give "-".
        const std::string usb = port.usbVendorId.empty() && port.usbProductId.empty()
                                    ? "-"
                                    : port.usbVendorId + ":" + port.usbProductId;
        rows.push_back({port.path.string(), port.byId.empty() ? "-" : port.byId.front().string(),
                        port.driver.empty() ? "-" : port.driver, usb});
        for (std::size_t i = 0; i < kColumns; ++i) {
            // Widths grow to the longest entry of each column over all rows before any line is
            // printed.
            widths[i] = std::max(widths[i], rows.back()[i].size());
        }
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        for (std::size_t i = 0; i < kColumns; ++i) {
            // Each cell is padded to its column width plus two blanks. With paths "/dev/ttyUSB0"
            // (12) and "/dev/ttyS0" (10), the second gets 4 blanks.
            line += rows[r][i] + std::string(widths[i] - rows[r][i].size() + 2, ' ');
        }
        line += ports[r].description();
        // Drops the padding left after the last column when the description is empty.
        line.erase(line.find_last_not_of(' ') + 1);
        std::cout << line << '\n';
    }
}

} // namespace

void addPortsCommand(CLI::App& app, ExitCode& result) {
    auto json = std::make_shared<bool>(false);
    CLI::App* ports = app.add_subcommand("ports", "List the serial ports of this machine");
    // The flag lives in a shared_ptr that the callback captures, so it outlives this function.
    ports->add_flag("--json", *json, "Print one JSON array of objects instead of lines");
    ports->callback([json, &result] {
        const std::vector<SerialPortInfo> found = SerialPortScan().ports();
        if (*json) {
            // JSON mode prints "[]" for no ports, so scripts always get a parsable array. Only the
            // table mode writes the not-found note, to stderr.
            printJson(found);
        } else if (found.empty()) {
            std::cerr << "No serial ports found.\n";
        } else {
            printTable(found);
        }
        result = ExitCode::Success;
    });
}

} // namespace krn::cli
