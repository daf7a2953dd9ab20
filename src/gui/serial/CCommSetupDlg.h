#pragma once

#include "PortList.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QGroupBox;

namespace krn::gui {

/// The modal "COM settings" dialog: the operator picks the serial port and the line speed that
/// the next connection uses. It works on copies: the caller gives the current port name and speed
/// index, runs exec(), and reads portName() and speedIndex() back only when exec() returned
/// QDialog::Accepted. Cancel, Escape and the close box leave both copies as they were given.
///
/// The port list shows the ports that `ports` names, in its order; the row whose text equals the
/// given port name exactly (case-sensitive) is selected, the last one when several do, none when
/// none does. OK keeps the given port name when no row is selected, so an empty list never
/// loses it. The speed list shows the nine rates in speed-index order, row i being index i.
///
/// Device paths ("/dev/ttyUSB0") are longer than the names the layout was made for; when the
/// longest listed name does not fit, the port list, its frame and the dialog grow to show it.
///
/// A speed index outside 0..8 (a hand-edited profile) selects the row of the default speed, so
/// the operator sees what OK will store, and OK never stores an index that no rate belongs to.
class CCommSetupDlg : public QDialog {
public:
    CCommSetupDlg(QString portName, int speedIndex, QWidget* parent = nullptr,
                  PortLister ports = systemPortNames);

    /// The port chosen by OK, or the given one.
    [[nodiscard]] QString portName() const { return m_portName; }
    /// The speed index chosen by OK, or the given one; always 0..8 after OK.
    [[nodiscard]] int speedIndex() const { return m_speedIndex; }

    void accept() override;

private:
    void createControls();
    void fillPortList(const QStringList& ports);
    void fillSpeedList();
    void fitPortNames();

    QString m_portName;
    int m_speedIndex = 0;
    QGroupBox* m_portGroup = nullptr;
    QGroupBox* m_speedGroup = nullptr;
    QComboBox* m_portList = nullptr;
    QComboBox* m_speedList = nullptr;
};

} // namespace krn::gui
