#include "output/StepReport.h"

#include "protocol/TransferProgress.h"

namespace krn::cli {

StepReport::StepReport(PortOutput& out, bool verbose, ProgressLine* progress)
    : m_out(out)
    , m_verbose(verbose)
    , m_progress(progress) {}

void StepReport::step(std::string_view text) {
    {
        const std::lock_guard lock(m_mutex);
        // A step ends the transfer before it: its percentage has nothing more to say.
        if (m_progress && m_percent >= 0) {
            m_progress->remove(m_out.port());
        }
        m_percent = -1;
        m_block = text;
    }
    if (m_verbose) {
        m_out.error(text);
    }
}

void StepReport::progress(std::size_t done, std::size_t total) {
    if (!m_progress || total == 0) {
        return;
    }
    const TransferProgress figure{done, total};
    const int percent = figure.percent();
    const std::lock_guard lock(m_mutex);
    if (percent == m_percent) {
        return;
    }
    m_percent = percent;
    if (done >= total) {
        m_progress->remove(m_out.port());
    } else {
        m_progress->show(m_out.port(), m_block + ", " + figure.text());
    }
}

void StepReport::quietWaitBegan(std::chrono::milliseconds atMost) {
    // A wait of a byte time-out or two says nothing worth a line; a device that goes on with a
    // long answer may keep the next exchange waiting for minutes.
    if (m_progress && atMost >= std::chrono::seconds(1)) {
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(atMost).count();
        m_progress->show(m_out.port(), "waiting for the device to fall silent, at most " +
                                           std::to_string(seconds) + " s");
    }
}

void StepReport::quietWaitEnded(const QuietOutcome& outcome) {
    (void)outcome;
    if (m_progress) {
        m_progress->remove(m_out.port());
    }
}

} // namespace krn::cli
