/*
 * Writes one port's lines, each prefixed with the port's name, under the lock that all ports
 * share, and above the progress line when one is set. A failed write to standard output interrupts
 * the whole run.
 */
#include "PortOutput.h"

namespace krn::cli {

PortOutput::PortOutput(std::string port, std::mutex& lock, Interruption& interruption)
    : m_port(std::move(port))
    , m_lock(&lock)
    , m_interruption(&interruption) {}

void PortOutput::line(std::string_view text) {
    write(stdout, text);
}

void PortOutput::error(std::string_view text) {
    write(stderr, text);
}

// Empty pieces are skipped: "a\n\nb\n" gives the lines "a" and "b", and a final piece without '\n'
// is still written.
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

void PortOutput::write(std::FILE* stream, std::string_view text) {
    // The whole line is built before locking, so that a single fwrite under the lock keeps the
    // lines of different ports from mixing.
    const std::string whole = m_port + ": " + std::string(text) + "\n";
    const std::lock_guard guard(*m_lock);
    bool written = false;
    const auto put = [&] {
        written = std::fwrite(whole.data(), 1, whole.size(), stream) == whole.size() &&
                  std::fflush(stream) == 0;
    };
    // Handing put to writeAbove lets the progress line place the text above itself.
    if (m_progress) {
        m_progress->writeAbove(put);
    } else {
        put();
    }
    // Nobody reads the results any more: finishing the work would only keep the device busy.
    if (!written && stream == stdout) {
        m_interruption->interrupt(ExitCode::Failure);
    }
}

} // namespace krn::cli
