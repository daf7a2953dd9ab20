#pragma once

#include "TraceSink.h"
#include "TraceText.h"
#include "TransferRun.h"
#include "serial/LineObserver.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace krn {

/// A trace of a serial line that a person can read: every open, close, purge, cancel and pause,
/// every byte written and read with the time, the read's size and time-out and how it ended,
/// and beside them the steps the protocol names. Each event is handed to the sink the moment it
/// is told, and the sink's own thread writes it (see TraceSink), so a program killed in the
/// middle leaves the trace up to about that point. Safe from any thread.
///
/// The same trace may watch one port after another (a configurator that connects again), each
/// through its own ObservedPort.
class LineTrace final : public LineObserver {
public:
    struct Options {
        std::string program; ///< who traces, with its version, for the first line
        std::string side;    ///< whose end of the line: "host", "device"
        std::string prefix;  ///< begins every line: the port, when ports share one stream
        bool full = false;   ///< every byte of a long block, not its first and last lines
    };

    LineTrace(std::unique_ptr<TraceSink> sink, Options options);
    ~LineTrace() override;
    LineTrace(const LineTrace&) = delete;
    LineTrace& operator=(const LineTrace&) = delete;

    void opened(std::string_view port, std::string_view settings) override;
    void openFailed(std::string_view port, std::string_view reason) override;
    void closed() override;
    void transferred(const LineTransfer& transfer) override;
    void purged() override;
    void cancelled() override;
    void paused(std::chrono::milliseconds span, bool completed, Time start, Time end) override;
    void step(std::string_view text) override;

    /// Waits until what was told so far is written (see TraceSink::waitWritten()).
    bool waitWritten();

    /// Empty while every line reached the trace; otherwise why one did not.
    [[nodiscard]] std::string error() const;

private:
    void event(std::string_view label, std::string_view text);
    void endRun();
    void flush();

    mutable std::mutex m_mutex;
    std::unique_ptr<TraceSink> m_sink;
    bool m_full;
    TraceText m_text;
    std::optional<TransferRun> m_run;
};

} // namespace krn
