#pragma once

#include "protocol/TransferProgress.h"
#include "serial/LineObserver.h"

#include <atomic>
#include <cstddef>

namespace krn::gui {

/// Watches the device's line for how far the block transfer in progress has come. The worker
/// tells it byte by byte; the window looks at it on its own timer, so the worker never waits
/// for the window and the window is never flooded with 57344 calls.
class TransferMeter final : public LineObserver {
public:
    /// Forgets the last transfer: the next look shows nothing done yet.
    void reset();
    /// The latest figure; total 0 until the transfer's first block byte arrived.
    [[nodiscard]] TransferProgress figure() const;

    void progress(std::size_t done, std::size_t total) override;

private:
    std::atomic<std::size_t> m_done{0};
    std::atomic<std::size_t> m_total{0};
};

} // namespace krn::gui
