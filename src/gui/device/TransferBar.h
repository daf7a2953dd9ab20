#pragma once

#include "TransferMeter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>

class QProgressBar;

namespace krn::gui {

/// The form's transfer progress bar (1031) while a transfer runs: the bytes of the block that
/// have arrived out of the block's size (16384 for the image, 57344 for the dump) and the time
/// that the rest takes at the line's rate, as the meter on the line measures them. A transfer
/// whose bytes the line does not count (a write, whose payload leaves in one call) shows a busy
/// bar and its size, never a made-up share. The figure is also what a screen reader reads: the
/// bar's value and its description.
class TransferBar : public QObject {
    Q_OBJECT
signals:
    /// The figure in words, for the status line: "Reading the settings: 8192 of 16384 bytes,
    /// 50%, 34 s left".
    void told(const QString& text);

public:
    TransferBar(QProgressBar& bar, const TransferMeter& meter);

    /// Shows the bar for a transfer of `expected` bytes at `rate` bit/s; `what` begins its words.
    /// `counted`: the line reports the bytes as they come.
    void begin(const QString& what, std::size_t expected, bool counted, std::int32_t rate);
    /// Shows a busy bar for a wait that has no bytes to count (a connection); `what` begins
    /// its words.
    void beginBusy(const QString& what);
    /// Tells how the wait or transfer stands in words of its own: "attempt 3 of 10".
    void tell(const QString& figure);
    /// Looks at the meter again (timer 3); `force` says the figure even when its share has
    /// not changed (after other words took its place).
    void refresh(bool force = false);
    void end();

private:

    QPointer<QProgressBar> m_bar;
    const TransferMeter& m_meter;
    QString m_what;
    std::size_t m_expected = 0;
    std::int32_t m_rate = 0;
    int m_shownPercent = -1;
};

} // namespace krn::gui
