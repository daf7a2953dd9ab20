#pragma once

#include "output/ProgressLine.h"
#include "output/SessionRecord.h"

#include <cstdio>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace krn::cli {

/// What one port's run tells the operator: every line begins with the port's name, so the lines
/// of several ports that work at once can be told apart. Lines of all ports share one lock and
/// are written whole. Results go to standard output (to standard error when standard output
/// carries a file), failures to standard error. A standard
/// output that can no longer be written (a closed pipe, a full disk) calls the stop callback,
/// which ends the run's device work: nobody reads its results any more.
///
/// It also keeps the run's SessionRecord. For output that a machine reads (--json), the result
/// lines are kept out of standard output, which then carries only the objects given to object().
class PortOutput {
public:
    enum class Style { Lines, Objects };

    /// Called when standard output can no longer be written.
    using Stop = std::function<void()>;
    /// True once the run is stopping: a line that its stream does not take then is dropped,
    /// instead of holding the run in a write that nobody may ever read.
    using Stopping = std::function<bool()>;

    PortOutput(std::string port, std::mutex& lock, Stop stop, Style style = Style::Lines,
               Stopping stopping = {});

    /// A result line.
    void line(std::string_view text);
    /// Every non-empty line of a text of several lines.
    void lines(std::string_view text);
    /// A failure line; the record keeps it.
    void error(std::string_view text);
    /// A line of the run itself, without the port before it: among the results, or on standard
    /// error when standard output carries only objects.
    void plain(std::string_view text);
    /// One JSON object on a line of its own, without the port before it.
    void object(const nlohmann::ordered_json& json);

    /// Names the step now under way, so that a failure says where it happened.
    void step(std::string_view name) { m_record.step = name; }
    /// Something the job found, for the record.
    void result(const std::string& key, nlohmann::ordered_json value) {
        m_record.results[key] = std::move(value);
    }

    [[nodiscard]] const std::string& port() const { return m_port; }
    [[nodiscard]] SessionRecord& record() { return m_record; }

    /// Writes every line above `progress` from now on, which outlives this output.
    void drawProgressOn(ProgressLine& progress) { m_progress = &progress; }

private:
    void write(std::FILE* stream, const std::string& whole);
    /// Waits until `stream` takes a line; false when the run stops first.
    [[nodiscard]] bool writable(std::FILE* stream) const;
    [[nodiscard]] static std::FILE* resultStream();

    std::string m_port;
    std::mutex* m_lock = nullptr;
    Stop m_stop;
    Stopping m_stopping;
    Style m_style = Style::Lines;
    SessionRecord m_record;
    ProgressLine* m_progress = nullptr;
};

} // namespace krn::cli
