/*
 * Parses a trace made of fixed-column lines into times, events, steps and the bytes written and
 * read. Each labelled line starts an event. The unlabelled hex-dump lines that follow a "write" or
 * "read" line add their bytes to that direction. readTrace loads a file and passes its text to
 * parseTrace.
 */
#include "TraceReader.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace krn::test {

namespace {

// "     1.426012  read    text": the time, the label (may be blank), the text.
constexpr std::size_t kTimeWidth = 13;
// The label starts 2 after the 13-character time and is 6 wide, so it ends at column 21; the text
// starts 2 further, at column 23.
constexpr std::size_t kLabelEnd = kTimeWidth + 2 + 6;

std::string trimmed(std::string text) {
    // Only spaces are trimmed.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// "0010   C8 C8 ...  |....|  sum ...": the bytes, or nothing when the text is no line of bytes.
bool parseBytes(const std::string& text, std::vector<std::uint8_t>& into) {
    // The hex pairs lie between the first space and "  |": "0010   C8 C8  |..|" gives 0xC8, 0xC8.
    const std::size_t bar = text.find("  |");
    if (bar == std::string::npos || text.empty() ||
        !std::isxdigit(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    std::istringstream hex(text.substr(text.find(' '), bar - text.find(' ')));
    std::string pair;
    while (hex >> pair) {
        // std::stoul throws on a pair that is not hexadecimal.
        into.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return true;
}

} // namespace

TraceReading parseTrace(const std::string& text) {
    TraceReading reading;
    // Recorded here because getline hides whether the last line had a newline.
    reading.everyLineEnded = text.empty() || text.back() == '\n';
    std::istringstream lines(text);
    std::string line;
    std::vector<std::uint8_t>* current = nullptr;
    while (std::getline(lines, line)) {
        // Comment lines, blank lines and lines too short to hold a label are skipped, and their
        // times are not recorded.
        if (line.empty() || line[0] == '#' || line.size() < kLabelEnd) {
            continue;
        }
        // Recorded for every remaining line, byte lines included; std::stod throws when the time
        // column holds no number.
        reading.times.push_back(std::stod(line.substr(0, kTimeWidth)));
        const std::string label = trimmed(line.substr(kTimeWidth + 2, 6));
        const std::string rest =
            line.substr(kLabelEnd + 2 > line.size() ? line.size() : kLabelEnd + 2);
        if (label.empty()) {
            // Byte lines after a label other than write or read are ignored, because current is
            // then null.
            if (current) {
                (void)parseBytes(rest, *current);
            }
            continue;
        }
        reading.events.push_back(label + " " + rest);
        current = label == "write" ? &reading.written : label == "read" ? &reading.read : nullptr;
        if (label == "step") {
            reading.steps.push_back(rest);
        }
    }
    return reading;
}

TraceReading readTrace(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return parseTrace(text.str());
}

} // namespace krn::test
