/*
 * Holds the recent files with the newest first. The list is loaded from the profile on
 * construction and written back after each change.
 */
#include "RecentFileList.h"

#include "Profile.h"

#include <QFileInfo>

namespace krn::gui {

RecentFileList::RecentFileList()
    : m_files(Profile::loadRecentFiles(kSize)) {}

void RecentFileList::add(const QString& path) {
    // Absolute paths make one file reached by different relative paths a single entry. Removing it
    // and prepending it moves it to the front.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_files.removeAll(absolute);
    m_files.prepend(absolute);
    // Trims the list to kSize entries.
    while (m_files.size() > kSize) {
        m_files.removeLast();
    }
    save();
}

void RecentFileList::remove(int index) {
    if (index >= 0 && index < m_files.size()) {
        m_files.removeAt(index);
        save();
    }
}

void RecentFileList::save() const {
    Profile::saveRecentFiles(m_files, kSize);
}

} // namespace krn::gui
