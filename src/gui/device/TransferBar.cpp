#include "TransferBar.h"

#include "serial/WireTime.h"

#include <QProgressBar>
#include <limits>

namespace krn::gui {

TransferBar::TransferBar(QProgressBar& bar, const TransferMeter& meter)
    : m_bar(&bar)
    , m_meter(meter) {}

void TransferBar::begin(const QString& what, std::size_t expected, bool counted,
                        std::int32_t rate) {
    m_what = what;
    m_expected = expected;
    m_rate = rate;
    m_shownPercent = -1;
    const int maximum = static_cast<int>(std::min<std::size_t>(expected, std::numeric_limits<int>::max()));
    // A range of 0..0 is Qt's busy bar: it moves without claiming any share done.
    m_bar->setRange(0, counted ? maximum : 0);
    m_bar->setValue(0);
    m_bar->show();
    refresh();
}

void TransferBar::refresh(bool force) {
    if (force) {
        m_shownPercent = -1;
    }
    if (m_bar->maximum() == 0) {
        // What leaves in one piece has no share to show: its size and duration, once.
        if (m_shownPercent == -1 && m_expected > 0) {
            m_shownPercent = 0;
            const auto seconds =
                std::chrono::ceil<std::chrono::seconds>(line::wireTime(m_expected, m_rate));
            tell(QStringLiteral("%1 bytes, about %2 s at %3 bit/s")
                     .arg(m_expected)
                     .arg(seconds.count())
                     .arg(m_rate));
        }
        return;
    }
    TransferProgress figure = m_meter.figure();
    if (figure.total == 0) {
        figure.total = m_expected; // nothing of the block has come yet
    }
    m_bar->setValue(static_cast<int>(std::min<std::size_t>(figure.done, m_bar->maximum())));
    // Words change with the share, not with every byte: a screen reader is not flooded.
    if (figure.percent() == m_shownPercent) {
        return;
    }
    m_shownPercent = figure.percent();
    tell(QStringLiteral("%1 of %2 bytes, %3")
             .arg(figure.done)
             .arg(figure.total)
             .arg(QString::fromStdString(figure.text(m_rate))));
}

void TransferBar::beginBusy(const QString& what) {
    m_what = what;
    m_expected = 0;
    m_shownPercent = -1;
    m_bar->setRange(0, 0);
    m_bar->setValue(0);
    m_bar->show();
    m_bar->setAccessibleDescription(what);
    m_bar->setToolTip(what);
    emit told(what);
}

void TransferBar::tell(const QString& figure) {
    const QString line = m_what + QStringLiteral(": ") + figure;
    if (line == m_bar->accessibleDescription()) {
        return; // the same words again would only repeat themselves to a screen reader
    }
    m_bar->setAccessibleDescription(line);
    m_bar->setToolTip(line);
    emit told(line);
}

void TransferBar::end() {
    m_bar->hide();
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_bar->setAccessibleDescription({});
    m_bar->setToolTip({});
}

} // namespace krn::gui
