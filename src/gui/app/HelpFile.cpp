/*
 * Builds the manual's path from build-time macros: beside the executable on Windows, in a fixed
 * folder elsewhere.
 */
#include "HelpFile.h"

#include <QCoreApplication>
#include <QDir>

namespace krn::gui {

QString installedHelpFile() {
#ifdef Q_OS_WIN
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral(KRN_HELP_FILE_NAME));
#else
    return QStringLiteral(KRN_HELP_DIR "/" KRN_HELP_FILE_NAME);
#endif
}

} // namespace krn::gui
