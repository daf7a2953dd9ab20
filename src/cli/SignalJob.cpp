#include "DeviceJobs.h"
#include "protocol/SignalPoll.h"

#include <cstdio>
#include <thread>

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
    return [count, interval](Port& port, TransferBuffer&, PortOutput& out) {
        for (int poll = 0; poll < count; ++poll) {
            if (poll > 0) {
                std::this_thread::sleep_for(interval);
            }
            const SignalReading reading = pollSignal(port, ProtocolTimings{});
            out.line("signal " + std::to_string(reading.level) + " " + quotedReply(reading.reply));
        }
        // A late reply to the last poll must not reach the next exchange.
        port.purge();
        return ExitCode::Success;
    };
}

} // namespace krn::cli
