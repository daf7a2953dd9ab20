#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace krn::gui {

/// The serial port preferences kept between runs. An empty port name: none was ever chosen.
struct PortPreferences {
    QString portName;
    std::int32_t speedIndex = 0;

    friend bool operator==(const PortPreferences&, const PortPreferences&) = default;
};

/// The per-user profile: QSettings("KRN570Config", "KRN570Config") in the native format, so on
/// Linux $XDG_CONFIG_HOME/KRN570Config/KRN570Config.conf. Sections "Settings" (CommPort,
/// CommSpeed, DumpFolder) and "Recent File List" (File1..File4). Every call opens the profile anew,
/// so a test that points QSettings elsewhere is honoured at once.
class Profile {
public:
    /// The stored port, or an empty name when the profile holds none: no port is ever taken
    /// that nobody chose (a guessed first serial port may be another machine's line). The speed
    /// index defaults to 6.
    [[nodiscard]] static PortPreferences loadPort();
    static void savePort(const PortPreferences& port);

    /// The folder of the last memory block saved; empty when none was.
    [[nodiscard]] static QString loadDumpFolder();
    static void saveDumpFolder(const QString& folder);

    [[nodiscard]] static QStringList loadRecentFiles(int count);
    static void saveRecentFiles(const QStringList& files, int count);

private:
    [[nodiscard]] static std::unique_ptr<QSettings> open();
};

} // namespace krn::gui
