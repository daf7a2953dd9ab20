#pragma once

#include "output/PortOutput.h"
#include "output/ProgressLine.h"
#include "serial/LineObserver.h"

#include <mutex>
#include <string>

namespace krn::cli {

/// Tells the operator what one port's device session is doing while it waits: each protocol
/// step on standard error ("/dev/ttyUSB0: probe attempt 2 of 10"), and how far a block
/// transfer has come on the progress line when there is one, and a wait for a quiet line there
/// too, with how long it may last.
class StepReport final : public LineObserver {
public:
    /// `progress` may be null: no terminal to draw on. `out` outlives the report.
    StepReport(PortOutput& out, bool verbose, ProgressLine* progress);

    void step(std::string_view text) override;
    void progress(std::size_t done, std::size_t total) override;
    void quietWaitBegan(std::chrono::milliseconds atMost) override;
    void quietWaitEnded(const QuietOutcome& outcome) override;

private:
    PortOutput& m_out;
    bool m_verbose;
    ProgressLine* m_progress;
    std::mutex m_mutex;
    std::string m_block; // the step that began the transfer in progress
    int m_percent = -1;
};

} // namespace krn::cli
