#pragma once

#include "serial/LineObserver.h"

#include <atomic>
#include <string_view>

namespace krn::gui {

/// Watches a connection's line for the probe's attempts, so that the window can say how long a
/// silent device has been looked for ("attempt 3 of 10"). The worker tells it as each attempt
/// begins; the window looks at it on its own timer.
class ProbeMeter final : public LineObserver {
public:
    struct Attempt {
        int number = 0; ///< 0 before the first attempt
        int of = 0;
    };

    /// Forgets the last connection's attempts.
    void reset();
    [[nodiscard]] Attempt attempt() const;

    void step(std::string_view text) override;

private:
    std::atomic<int> m_number{0};
    std::atomic<int> m_of{0};
};

} // namespace krn::gui
