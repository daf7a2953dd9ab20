#pragma once

#include "Interruption.h"
#include "ProgressLine.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace krn::cli {

/// What one port's run tells the operator: every line begins with the port's name, so the lines
/// of several ports that work at once can be told apart. Lines of all ports share one lock and
/// are written whole. Results go to standard output, failures to standard error. A standard
/// output that can no longer be written (a closed pipe, a full disk) interrupts the run.
class PortOutput {
public:
    PortOutput(std::string port, std::mutex& lock, Interruption& interruption);

    /// A result line.
    void line(std::string_view text);
    /// Every non-empty line of a text of several lines.
    void lines(std::string_view text);
    /// A failure line.
    void error(std::string_view text);

    [[nodiscard]] const std::string& port() const { return m_port; }

    /// Writes every line above `progress` from now on, which outlives this output.
    void drawProgressOn(ProgressLine& progress) { m_progress = &progress; }

private:
    void write(std::FILE* stream, std::string_view text);

    std::string m_port;
    std::mutex* m_lock = nullptr;
    Interruption* m_interruption = nullptr;
    ProgressLine* m_progress = nullptr;
};

} // namespace krn::cli
