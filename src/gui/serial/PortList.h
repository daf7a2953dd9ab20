#pragma once

#include <QStringList>
#include <functional>

namespace krn::gui {

/// Gives the names of the serial ports to offer, in the order to show them. The COM settings
/// dialog takes one, so tests can hand it a fixed list (or none) instead of the machine's ports.
using PortLister = std::function<QStringList()>;

/// The serial ports that the system lists, in its order: the device path ("/dev/ttyUSB0") where
/// ports are device nodes, the port name ("COM3") on Windows. Empty when the system lists none.
[[nodiscard]] QStringList systemPortNames();

} // namespace krn::gui
