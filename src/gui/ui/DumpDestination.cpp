/*
 * Builds the path the dump dialog offers and keeps the folder of the file saved. suggestion()
 * tries the profile's folder first, then the documents folder, then the home folder. ask() offers
 * that path to the dialog, and remember() stores the chosen file's folder for the next suggestion.
 */
#include "DumpDestination.h"

#include "app/Profile.h"
#include "common/FileDialogs.h"
#include "common/Latin1.h"
#include "util/Messages.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace krn::gui {

QString DumpDestination::suggestion() {
    QString folder = Profile::loadDumpFolder();
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    if (folder.isEmpty()) {
        folder = QDir::homePath();
    }
    return QDir(folder).filePath(fromBytes(messages::kDumpFile));
}

QString DumpDestination::ask(QWidget* owner, FileDialogs& dialogs) {
    const QString chosen = dialogs.dumpFileName(owner, suggestion());
    // A cancelled dialog gives an empty name, which is passed on as is instead of being made
    // absolute, so the caller can tell a cancel apart.
    if (chosen.isEmpty()) {
        return {};
    }
    return QFileInfo(chosen).absoluteFilePath();
}

void DumpDestination::remember(const QString& file) {
    Profile::saveDumpFolder(QFileInfo(file).absolutePath());
}

} // namespace krn::gui
