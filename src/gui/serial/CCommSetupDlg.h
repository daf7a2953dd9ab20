#pragma once

#include "PortList.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QGroupBox;

namespace krn::gui {

class MessageBoxes;

/// The modal "COM settings" dialog: the operator picks the serial port and the line speed that
/// the next connection uses. It works on copies: the caller gives the current port name and speed
/// index, runs exec(), and reads portName() and speedIndex() back only when exec() returned
/// QDialog::Accepted. Cancel, Escape and the close box leave both copies as they were given.
///
/// The port list offers the ports that `ports` names, in its order, each with what is behind it
/// in its drop-down row; the row whose name equals the given port name exactly (case-sensitive)
/// is selected, the last one when several do, none when none does. Its edit field takes any
/// name (a /dev/serial/by-id link, a pseudo-terminal) and always shows the port in use, listed
/// or not. OK refuses a name that is no serial port, with the reason, and the dialog stays
/// open; the given name, left as it was, always passes (its adapter may be plugged in later),
/// and so does an empty field, which keeps it. The speed list shows the nine rates in
/// speed-index order, row i being index i.
///
/// Device paths ("/dev/ttyUSB0") are longer than the names the layout was made for; when the
/// longest listed name does not fit, the port list, its frame and the dialog grow to show it,
/// up to a width that leaves the dialog on any screen.
///
/// A speed index outside 0..8 (a hand-edited profile) selects the row of the default speed, so
/// the operator sees what OK will store, and OK never stores an index that no rate belongs to.
class CCommSetupDlg : public QDialog {
public:
    CCommSetupDlg(QString portName, int speedIndex, MessageBoxes& messages,
                  QWidget* parent = nullptr, PortLister ports = systemPorts);

    /// The port chosen by OK, or the given one.
    [[nodiscard]] QString portName() const { return m_portName; }
    /// The speed index chosen by OK, or the given one; always 0..8 after OK.
    [[nodiscard]] int speedIndex() const { return m_speedIndex; }

    void accept() override;

private:
    void createControls();
    void fillPortList(const QList<PortChoice>& ports);
    /// The tool tip and the screen reader's description: what is behind the name in the field.
    void describePort(const QString& name);
    void fillSpeedList();
    void fitPortNames();

    MessageBoxes& m_messages;
    QString m_portName;
    int m_speedIndex = 0;
    QGroupBox* m_portGroup = nullptr;
    QGroupBox* m_speedGroup = nullptr;
    QComboBox* m_portList = nullptr;
    QComboBox* m_speedList = nullptr;
};

} // namespace krn::gui
