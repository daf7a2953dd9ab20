/*
 * Hands out values-file rows, counted from 0 and lowest free first, from two sets: rows that are
 * free and rows in use. A row leaves both sets for good once it is marked used.
 */
#include "RowPool.h"

namespace krn::cli {

RowPool::RowPool(std::size_t rows) {
    for (std::size_t row = 0; row < rows; ++row) {
        m_free.insert(m_free.end(), row);
    }
}

std::optional<std::size_t> RowPool::take() {
    if (m_free.empty()) {
        return std::nullopt;
    }
    const std::size_t row = *m_free.begin();
    m_free.erase(m_free.begin());
    m_inUse.insert(row);
    return row;
}

void RowPool::giveBack(std::size_t row) {
    // Only a row in use returns, so giving back a row twice, or one already used, changes nothing.
    if (m_inUse.erase(row) == 1) {
        m_free.insert(row);
    }
}

void RowPool::markUsed(std::size_t row) {
    m_inUse.erase(row);
}

std::string RowPool::leftText() const {
    std::set<std::size_t> rows = m_free;
    rows.insert(m_inUse.begin(), m_inUse.end());
    std::string text;
    for (auto it = rows.begin(); it != rows.end();) {
        const std::size_t first = *it;
        std::size_t last = first;
        // Runs of consecutive rows merge: rows 2, 4, 5, 6, 7 and 8 give "3, 5-9".
        while (++it != rows.end() && *it == last + 1) {
            ++last;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(first + 1);
        if (last != first) {
            text += "-" + std::to_string(last + 1);
        }
    }
    return text;
}

} // namespace krn::cli
