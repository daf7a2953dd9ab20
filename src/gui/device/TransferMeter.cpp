#include "TransferMeter.h"

#include <algorithm>

namespace krn::gui {

void TransferMeter::reset() {
    m_total.store(0);
    m_done.store(0);
}

TransferProgress TransferMeter::figure() const {
    // Total first: a figure never shows more done than its total allows.
    const std::size_t total = m_total.load();
    return {std::min(m_done.load(), total), total};
}

void TransferMeter::progress(std::size_t done, std::size_t total) {
    m_done.store(done);
    m_total.store(total);
}

} // namespace krn::gui
