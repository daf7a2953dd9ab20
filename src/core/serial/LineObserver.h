#pragma once

#include "LineTransfer.h"
#include "QuietOutcome.h"

#include <chrono>
#include <cstddef>
#include <string_view>

namespace krn {

/// Watches what happens on a serial line: a trace that records it, a person who waits for it.
/// Every event has an empty default, so that an observer takes only what it needs. Calls may
/// come from several threads (a cancel while a read waits); an observer guards itself.
class LineObserver {
public:
    using Time = LineTransfer::Time;

    virtual ~LineObserver() = default;

    /// The port is open; `settings` are the line settings in force, as the driver reports them.
    virtual void opened(std::string_view port, std::string_view settings) {
        (void)port;
        (void)settings;
    }
    virtual void openFailed(std::string_view port, std::string_view reason) {
        (void)port;
        (void)reason;
    }
    virtual void closed() {}
    virtual void transferred(const LineTransfer& transfer) { (void)transfer; }
    virtual void purged() {}
    virtual void cancelled() {}
    /// A wait between exchanges; `completed` is false when a cancel or a lost line cut it short.
    virtual void paused(std::chrono::milliseconds span, bool completed, Time start, Time end) {
        (void)span;
        (void)completed;
        (void)start;
        (void)end;
    }
    /// Before an exchange, the line is read and its bytes thrown away until the device has been
    /// silent for a byte time-out: after an exchange that failed or was cut short (the device may
    /// still be sending the rest of its answer), and before a connection's first probe. The wait
    /// lasts `atMost` at the most (what the device may still send, at the line's rate); a cancel
    /// of the operation or a stop ends it at once. Told from the thread that runs the operation.
    virtual void quietWaitBegan(std::chrono::milliseconds atMost) { (void)atMost; }
    /// The wait has ended, how and after how long; the operation goes on.
    virtual void quietWaitEnded(const QuietOutcome& outcome) { (void)outcome; }
    /// A protocol step begins, or a step tells what it found.
    virtual void step(std::string_view text) { (void)text; }
    /// `done` of `total` bytes of a block transfer have arrived.
    virtual void progress(std::size_t done, std::size_t total) {
        (void)done;
        (void)total;
    }
};

} // namespace krn
