#pragma once

#include "ports/SerialPortInfo.h"

#include <QList>
#include <QString>
#include <functional>
#include <vector>

namespace krn::gui {

/// One port that the COM settings dialog offers: the name to open and, for a person, what is
/// behind it (the adapter, its driver, the port a stable name stands for).
struct PortChoice {
    QString name;
    QString details;
};

/// Gives the ports to offer, in the order to show them. The COM settings dialog takes one, so
/// tests can hand it a fixed list (or none) instead of the machine's ports.
using PortLister = std::function<QList<PortChoice>()>;

/// The serial ports of this machine, from the same scan as `krn570ctl ports`: each device node
/// ("/dev/ttyUSB0"), then the stable /dev/serial/by-id names of it; on Windows the port names
/// ("COM3"), which the port layer opens as they are. Empty when the system lists none.
[[nodiscard]] QList<PortChoice> systemPorts();

/// The choices for the ports of a scan, in its order: each node, then its by-id names.
[[nodiscard]] QList<PortChoice> portChoices(const std::vector<SerialPortInfo>& ports);

/// Why `name` cannot be a serial port; empty when it can be opened as one. On Linux the name is
/// a path, checked for a device node ("No such file or directory", "a directory, not a serial
/// port"). On Windows it is a port's name: one of `listed` (the names the dialog offers), in
/// any case and with or without \\.\, or a COMn that the system has; else the reason names
/// the listed ports.
[[nodiscard]] QString portNameProblem(const QString& name, const QStringList& listed);

} // namespace krn::gui
