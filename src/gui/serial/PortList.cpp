#include "PortList.h"

#include "ports/SerialPortScan.h"

#include <QFile>
#include <QStringList>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#endif

namespace krn::gui {

namespace {

QString text(const std::string& bytes) {
    return QString::fromStdString(bytes);
}

/// The adapter and its driver, as far as the kernel tells them.
QString behind(const SerialPortInfo& port) {
    QStringList parts;
    if (const std::string description = port.description(); !description.empty()) {
        parts.append(text(description));
    }
    if (!port.usbVendorId.empty() || !port.usbProductId.empty()) {
        parts.append(
            QStringLiteral("USB %1:%2").arg(text(port.usbVendorId), text(port.usbProductId)));
    }
    if (!port.driver.empty()) {
        parts.append(QStringLiteral("driver %1").arg(text(port.driver)));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

QList<PortChoice> portChoices(const std::vector<SerialPortInfo>& ports) {
    QList<PortChoice> choices;
    for (const SerialPortInfo& port : ports) {
        const QString node = QFile::decodeName(QByteArray::fromStdString(port.path.string()));
        const QString adapter = behind(port);
        choices.append({node, adapter});
        for (const auto& link : port.byId) {
            const QString stable = QStringLiteral("the stable name of %1").arg(node);
            choices.append({QFile::decodeName(QByteArray::fromStdString(link.string())),
                            adapter.isEmpty() ? stable : stable + QStringLiteral(": ") + adapter});
        }
    }
    return choices;
}

QList<PortChoice> systemPorts() {
    return portChoices(SerialPortScan().ports());
}

QString portNameProblem(const QString& name) {
#ifdef Q_OS_WIN
    (void)name;
    return {};
#else
    struct stat status {};
    if (::stat(QFile::encodeName(name).constData(), &status) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    if (S_ISCHR(status.st_mode)) {
        return {};
    }
    return S_ISDIR(status.st_mode) ? QStringLiteral("a directory, not a serial port")
                                   : QStringLiteral("not a serial port: no device node");
#endif
}

} // namespace krn::gui
