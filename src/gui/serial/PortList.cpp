#include "PortList.h"

#include <QSerialPortInfo>

namespace krn::gui {

QStringList systemPortNames() {
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports) {
#ifdef Q_OS_WIN
        // The port layer opens "COM3", not the "\\.\COM3" that systemLocation() gives.
        names.append(port.portName());
#else
        names.append(port.systemLocation());
#endif
    }
    return names;
}

} // namespace krn::gui
