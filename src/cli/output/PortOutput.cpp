#include "output/PortOutput.h"

#include "output/StandardOutput.h"
#include "output/StreamWait.h"

namespace krn::cli {

PortOutput::PortOutput(std::string port, std::mutex& lock, Stop stop, Style style,
                       Stopping stopping)
    : m_port(std::move(port))
    , m_lock(&lock)
    , m_stop(std::move(stop))
    , m_stopping(std::move(stopping))
    , m_style(style) {}

void PortOutput::line(std::string_view text) {
    if (m_style == Style::Lines) {
        write(resultStream(), m_port + ": " + std::string(text) + "\n");
    }
}

void PortOutput::error(std::string_view text) {
    m_record.failures.emplace_back(text);
    write(stderr, m_port + ": " + std::string(text) + "\n");
}

void PortOutput::plain(std::string_view text) {
    write(m_style == Style::Objects ? stderr : resultStream(), std::string(text) + "\n");
}

void PortOutput::object(const nlohmann::ordered_json& json) {
    write(resultStream(),
          json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

void PortOutput::lines(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view one = text.substr(0, end);
        if (!one.empty()) {
            line(one);
        }
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
}

std::FILE* PortOutput::resultStream() {
    // Standard output may be carrying the file that a command writes ("-"): results go beside it.
    return standardOutputCarriesFile() ? stderr : stdout;
}

bool PortOutput::writable(std::FILE* stream) const {
    // A reader that has stopped reading (a pager left alone, a terminal held with Ctrl-S) would
    // keep a write blocked for good, and the run with it, after a Ctrl-C too.
    constexpr std::chrono::milliseconds kLookAgain{100};
    for (;;) {
        if (waitStreamWritable(stream, kLookAgain)) {
            return true; // writable, or an error that the write reports
        }
        if (m_stopping && m_stopping()) {
            return false;
        }
    }
}

void PortOutput::write(std::FILE* stream, const std::string& whole) {
    const std::lock_guard guard(*m_lock);
    if (!writable(stream)) {
        return;
    }
    bool written = false;
    const auto put = [&] {
        written = std::fwrite(whole.data(), 1, whole.size(), stream) == whole.size() &&
                  std::fflush(stream) == 0;
    };
    if (m_progress) {
        m_progress->writeAbove(put);
    } else {
        put();
    }
    // Nobody reads the results any more: finishing the work would only keep the device busy.
    if (!written && stream == stdout && m_stop) {
        m_stop();
    }
}

} // namespace krn::cli
