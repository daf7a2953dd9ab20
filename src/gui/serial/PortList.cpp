/*
 * Turns the serial-port scan into the COM dialog's choices and checks names typed there.
 * portChoices lists each device node with a description that behind builds, followed by each by-id
 * link of that node, described as its stable name. portNameProblem differs per platform: on
 * Windows a name passes when its comPortKey matches a listed port's or the system maps that COMn;
 * elsewhere stat must find a character device.
 */
#include "PortList.h"

#include "common/CorePath.h"
#include "ports/SerialPortScan.h"

#include <QStringList>

#ifdef Q_OS_WIN
#include "ports/PortPaths.h"
#include "util/Utf16_win.h"

#include <algorithm>
#include <array>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#endif

namespace krn::gui {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString text(const std::string& bytes) {
    return QString::fromStdString(bytes);
}

/// The adapter and its driver, as far as the kernel tells them.
QString behind(const SerialPortInfo& port) {
    QStringList parts;
    if (const std::string description = port.description(); !description.empty()) {
        parts.append(text(description));
    }
    // The ids appear when either is known, the missing one left empty, e.g. "USB 0403:".
    if (!port.usbVendorId.empty() || !port.usbProductId.empty()) {
        parts.append(
            QStringLiteral("USB %1:%2").arg(text(port.usbVendorId), text(port.usbProductId)));
    }
    if (!port.driver.empty()) {
        parts.append(QStringLiteral("driver %1").arg(text(port.driver)));
    }
    // Empty when the scan knows nothing about the adapter.
    return parts.join(QStringLiteral(", "));
}

#ifdef Q_OS_WIN
/// True when the system has a serial port of that name (the key of comPortKey()). Only a COMn
/// counts, the name Windows gives a serial port whatever its driver: NUL, LPT1 or a drive are
/// devices too, but no ports.
bool systemHasComPort(const std::string& key) {
    // "COM" alone fails the length check and "COM3A" the digit check, so neither reaches
    // QueryDosDeviceW.
    const bool comName = key.size() > 3 && key.starts_with("COM") &&
                         std::all_of(key.begin() + 3, key.end(),
                                     [](unsigned char c) { return c >= '0' && c <= '9'; });
    std::array<wchar_t, MAX_PATH> target{};
    // QueryDosDeviceW returns 0 when the name maps to no device.
    return comName && QueryDosDeviceW(win32::toUtf16(key).c_str(), target.data(),
                                      static_cast<DWORD>(target.size())) != 0;
}
#endif

} // namespace

QList<PortChoice> portChoices(const std::vector<SerialPortInfo>& ports) {
    QList<PortChoice> choices;
    for (const SerialPortInfo& port : ports) {
        // The node comes first so that its by-id names, listed next, can name it.
        const QString node = fromCoreText(pathText(port.path));
        const QString adapter = behind(port);
        choices.append({node, adapter});
        for (const auto& link : port.byId) {
            const QString stable = QStringLiteral("the stable name of %1").arg(node);
            choices.append({fromCoreText(pathText(link)),
                            adapter.isEmpty() ? stable : stable + QStringLiteral(": ") + adapter});
        }
    }
    return choices;
}

QList<PortChoice> systemPorts() {
    return portChoices(SerialPortScan().ports());
}

QString portNameProblem(const QString& name, const QStringList& listed) {
#ifdef Q_OS_WIN
    // The typed name and each listed one are both reduced with comPortKey before they are
    // compared.
    const std::string key = comPortKey(name.toStdString());
    const bool isListed = std::any_of(listed.begin(), listed.end(), [&](const QString& port) {
        return comPortKey(port.toStdString()) == key;
    });
    if (isListed || systemHasComPort(key)) {
        return {};
    }
    return listed.isEmpty()
               ? QStringLiteral("no port of this PC has that name, and the PC lists none")
               : QStringLiteral("no port of this PC has that name; its ports: %1")
                     .arg(listed.join(QStringLiteral(", ")));
#else
    (void)listed;
    struct stat status {};
    // stat follows links, so a by-id name is judged by the node it points to; a missing path gives
    // the system's text, such as "No such file or directory".
    if (::stat(coreText(name).c_str(), &status) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    // Only a character device passes; the port is not opened here.
    if (S_ISCHR(status.st_mode)) {
        return {};
    }
    return S_ISDIR(status.st_mode) ? QStringLiteral("a directory, not a serial port")
                                   : QStringLiteral("not a serial port: no device node");
#endif
}

} // namespace krn::gui
