#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace krn::cli {

/// The rows of a values file as devices take them: always the first row that is neither in use
/// nor used, so rows go out in file order. A device that fails gives its row back, and the next
/// device gets it; a row is used for good only when its device succeeded.
class RowPool {
public:
    explicit RowPool(std::size_t rows);

    /// The first free row, now in use; nothing when every row is used or in use.
    [[nodiscard]] std::optional<std::size_t> take();
    /// The device of `row` failed: the row is free again.
    void giveBack(std::size_t row);
    /// The device of `row` succeeded: the row is used.
    void markUsed(std::size_t row);

    /// Rows not used (free or still in use).
    [[nodiscard]] std::size_t left() const { return m_free.size() + m_inUse.size(); }
    /// True when every row was used by a device that succeeded.
    [[nodiscard]] bool exhausted() const { return left() == 0; }
    /// True when take() would give a row.
    [[nodiscard]] bool anyFree() const { return !m_free.empty(); }
    /// The rows left, counted from 1, as ranges: "3, 5-9".
    [[nodiscard]] std::string leftText() const;

private:
    std::set<std::size_t> m_free;
    std::set<std::size_t> m_inUse;
};

} // namespace krn::cli
