#include "device/DeviceJobs.h"

#include <cstdio>

namespace krn::cli {
namespace {

// The reply as a quoted C-style string: it holds line ends and may hold anything.
std::string quotedReply(std::string_view reply) {
    std::string text = "\"";
    for (const char c : reply) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '"' || c == '\\') {
            text += std::string("\\") + c;
        } else if (byte < 0x20 || byte > 0x7E) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

} // namespace

DeviceJob signalJob(int count, std::chrono::milliseconds interval) {
    return [count, interval](DeviceLink& link, PortOutput& out) {
        out.step("signal poll");
        nlohmann::ordered_json levels = nlohmann::ordered_json::array();
        nlohmann::ordered_json replies = nlohmann::ordered_json::array();
        for (int poll = 0; poll < count; ++poll) {
            if (poll > 0 && !link.pause(interval)) {
                return ExitCode::Failure;
            }
            const SignalReading reading = link.pollSignal();
            // A poll cut short read nothing from the device: a level 0 would be a false reading.
            if (!link.interruption().empty()) {
                return ExitCode::Failure;
            }
            levels.push_back(reading.level);
            replies.push_back(jsonText(reading.reply));
            out.result("levels", levels);
            out.result("replies", replies);
            out.line("signal " + std::to_string(reading.level) + " " + quotedReply(reading.reply));
        }
        // A late reply to the last poll must not reach the next exchange.
        link.purge();
        return ExitCode::Success;
    };
}

} // namespace krn::cli
