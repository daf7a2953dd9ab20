/*
 * Each function opens a fresh QSettings through open(), enters one group and reads or writes its
 * keys. The QSettings object is destroyed when the function returns, which lets it write out what
 * was set.
 */
#include "Profile.h"

#include "serial/SpeedTable.h"

namespace krn::gui {

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kCommPort = QStringLiteral("CommPort");
const QString kCommSpeed = QStringLiteral("CommSpeed");
const QString kDumpFolder = QStringLiteral("DumpFolder");
const QString kRecentFileList = QStringLiteral("Recent File List");

QString recentKey(int number) {
    return QStringLiteral("File%1").arg(number);
}

} // namespace

std::unique_ptr<QSettings> Profile::open() {
    return std::make_unique<QSettings>(QStringLiteral("KRN570Config"),
                                       QStringLiteral("KRN570Config"));
}

PortPreferences Profile::loadPort() {
    const auto settings = open();
    settings->beginGroup(kSettings);
    PortPreferences port;
    // A missing key yields an empty port name.
    port.portName = settings->value(kCommPort).toString();
    // A missing key yields kDefaultSpeedIndex. A stored value that is not a number converts to 0.
    port.speedIndex = settings->value(kCommSpeed, kDefaultSpeedIndex).toInt();
    return port;
}

void Profile::savePort(const PortPreferences& port) {
    const auto settings = open();
    settings->beginGroup(kSettings);
    settings->setValue(kCommPort, port.portName);
    settings->setValue(kCommSpeed, port.speedIndex);
}

QString Profile::loadDumpFolder() {
    const auto settings = open();
    settings->beginGroup(kSettings);
    return settings->value(kDumpFolder).toString();
}

void Profile::saveDumpFolder(const QString& folder) {
    const auto settings = open();
    settings->beginGroup(kSettings);
    settings->setValue(kDumpFolder, folder);
}

QStringList Profile::loadRecentFiles(int count) {
    const auto settings = open();
    settings->beginGroup(kRecentFileList);
    QStringList files;
    // Keys File1 up to File<count> are read in order, and empty or missing ones are skipped. For
    // example, with only File1 and File3 stored, a list of two comes back.
    for (int i = 1; i <= count; ++i) {
        const QString file = settings->value(recentKey(i)).toString();
        if (!file.isEmpty()) {
            files.append(file);
        }
    }
    return files;
}

void Profile::saveRecentFiles(const QStringList& files, int count) {
    const auto settings = open();
    settings->beginGroup(kRecentFileList);
    // Slots past the end of the list are removed, so a shorter list leaves no stale File entries
    // behind.
    for (int i = 1; i <= count; ++i) {
        if (i <= files.size()) {
            settings->setValue(recentKey(i), files.at(i - 1));
        } else {
            settings->remove(recentKey(i));
        }
    }
}

} // namespace krn::gui
