/*
 * Holds the port choice and keeps the profile in step with it: loadOnce reads the profile on its
 * first call only, and choose writes each choice at once; both emit changed.
 */
#include "ChosenPort.h"

#include "serial/SpeedTable.h"

namespace krn::gui {

void ChosenPort::loadOnce() {
    if (m_loaded) {
        return;
    }
    m_port = Profile::loadPort();
    m_loaded = true;
    emit changed();
}

void ChosenPort::choose(const PortPreferences& port) {
    m_port = port;
    m_loaded = true;
    Profile::savePort(m_port);
    emit changed();
}

QString ChosenPort::describe(const PortPreferences& port) {
    if (port.portName.isEmpty()) {
        return QStringLiteral("no port chosen");
    }
    const auto rate = baudRate(port.speedIndex);
    // An index with no rate shows the bare port name.
    return rate ? QStringLiteral("%1 at %2 bit/s").arg(port.portName).arg(*rate) : port.portName;
}

} // namespace krn::gui
