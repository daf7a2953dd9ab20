#pragma once

#include "serial/WireTime.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace krn {

/// How far a block transfer has come, as a person is shown it: krn570ctl's progress line and
/// the window's progress bar both take their figures from here, so they never disagree.
struct TransferProgress {
    std::size_t done = 0;
    std::size_t total = 0;

    /// 0..100, rounded down: 100 only once every byte is there.
    [[nodiscard]] constexpr int percent() const {
        return total == 0 ? 0 : static_cast<int>((done < total ? done : total) * 100 / total);
    }
    /// The line time of the bytes still to come at `rate` bit/s, in whole seconds rounded up;
    /// zero when the rate is not known.
    [[nodiscard]] constexpr std::chrono::seconds timeLeft(std::int32_t rate) const {
        return std::chrono::ceil<std::chrono::seconds>(
            line::wireTime(done < total ? total - done : 0, rate));
    }
    /// "50%", with ", 34 s left" when the rate is known (rate 0: not known).
    [[nodiscard]] std::string text(std::int32_t rate = 0) const {
        std::string line = std::to_string(percent()) + "%";
        if (rate > 0) {
            line += ", " + std::to_string(timeLeft(rate).count()) + " s left";
        }
        return line;
    }
};

} // namespace krn
