#pragma once

#include <QString>
#include <QStringList>

namespace krn::gui {

/// The most recently opened or saved settings files, newest first, kept in the profile's
/// "Recent File List" after every change so that a crash loses nothing.
class RecentFileList {
public:
    static constexpr int kSize = 4;

    /// Loads the list from the profile.
    RecentFileList();

    /// Puts `path` first; an entry for the same file moves up, the oldest falls off.
    void add(const QString& path);
    void remove(int index);

    [[nodiscard]] const QStringList& files() const { return m_files; }

private:
    void save() const;

    QStringList m_files;
};

} // namespace krn::gui
