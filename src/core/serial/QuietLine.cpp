/*
 * Drains a port before an exchange: it reads and throws away bytes until one read under the
 * `silence` time-out comes back empty, or `bound` passes with bytes still coming. The start and
 * the end are both told twice, as step text and through the quiet-wait hooks.
 */
#include "QuietLine.h"

#include <string>

namespace krn {

namespace {

std::string milliseconds(std::chrono::milliseconds span) {
    return std::to_string(span.count()) + " ms";
}

// Stopped, and any other value, gets the cut-short text.
std::string endText(const QuietOutcome& outcome) {
    const std::string thrown =
        std::to_string(outcome.discarded) + " bytes thrown away in " + milliseconds(outcome.waited);
    switch (outcome.end) {
    case QuietOutcome::End::Quiet:
        return "the line is quiet: " + thrown;
    case QuietOutcome::End::StillSending:
        return "the device is still sending: " + thrown;
    case QuietOutcome::End::Stopped:
        break;
    }
    return "the wait for a quiet line was cut short: " + thrown;
}

} // namespace

QuietOutcome waitForQuiet(Port& port, std::span<std::uint8_t> scratch,
                          std::chrono::milliseconds silence, std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    port.step("waiting for the line to fall silent, at most " + milliseconds(bound));
    port.quietWaitBegan(bound);
    // With this time-out, each readArrived() that returns 0 means the line was silent for
    // `silence`.
    port.setReadTimeout(silence);
    const Clock::time_point start = Clock::now();
    QuietOutcome outcome;
    for (;;) {
        const std::size_t got = port.readArrived(scratch);
        if (got == 0) {
            // A zero read alone cannot tell silence from a cancel or a lost line, so those two are
            // asked here.
            outcome.end = port.cancelled() || port.lost() ? QuietOutcome::End::Stopped
                                                          : QuietOutcome::End::Quiet;
            break;
        }
        outcome.discarded += got;
        // Checked only after bytes arrive, so the wait can pass `bound` by up to one read.
        if (Clock::now() - start >= bound) {
            outcome.end = QuietOutcome::End::StillSending;
            break;
        }
    }
    outcome.waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    port.step(endText(outcome));
    port.quietWaitEnded(outcome);
    return outcome;
}

} // namespace krn
