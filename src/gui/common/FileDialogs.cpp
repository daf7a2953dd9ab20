#include "FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace krn::gui {

namespace {

const QString kFilter = QStringLiteral("KRN570 Files (*.krn)");
const QString kExtension = QStringLiteral(".krn");

} // namespace

QString withDefaultExtension(const QString& path) {
    if (path.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.'))) {
        return path;
    }
    return path + kExtension;
}

QString QtFileDialogs::openFileName(QWidget* owner) {
    return QFileDialog::getOpenFileName(owner, QString(), QString(), kFilter);
}

QString QtFileDialogs::saveFileName(QWidget* owner, const QString& suggested) {
    QFileDialog dialog(owner, QString(), suggested, kFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(kExtension.mid(1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return withDefaultExtension(dialog.selectedFiles().constFirst());
}

QString QtFileDialogs::traceFileName(QWidget* owner, const QString& suggested) {
    return QFileDialog::getSaveFileName(owner, QStringLiteral("Trace the line into"), suggested,
                                        QStringLiteral("Trace files (*.trace);;All files (*)"));
}

} // namespace krn::gui
