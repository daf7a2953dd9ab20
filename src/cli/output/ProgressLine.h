#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace krn::cli {

/// A line on a terminal that shows how far each port's transfer has come ("/dev/ttyUSB0: image
/// read 45%"), redrawn in place. Other output goes above it through writeAbove(), so that it is
/// never written into the middle of the line. Safe from any thread.
class ProgressLine {
public:
    explicit ProgressLine(std::FILE* terminal);

    /// Shows `text` for the port, in place of what it showed before.
    void show(const std::string& port, const std::string& text);
    /// Takes the port off the line; the line goes when no port is left on it.
    void remove(const std::string& port);
    /// Runs `write` with the line out of the way, then draws it again.
    void writeAbove(const std::function<void()>& write);

private:
    void erase();
    void draw();

    std::mutex m_mutex;
    std::FILE* m_terminal;
    std::map<std::string, std::string> m_shown;
    bool m_drawn = false;
};

} // namespace krn::cli
