/*
 * Every file dialog is built through fittedFileDialog, which shrinks Qt's dialog to fit the
 * screen, and is run modally through chosenFile. The save and dump dialogs set a default suffix
 * and also pass the result through withDefaultExtension, so a name gets its extension either way.
 * The trace dialog takes the name exactly as chosen.
 */
#include "FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace krn::gui {

namespace {

const QString kFilter = QStringLiteral("KRN570 Files (*.krn)");
const QString kExtension = QStringLiteral(".krn");
const QString kDumpExtension = QStringLiteral(".dmp");
// About what a window's title bar and borders take around a dialog, in device-independent units.
constexpr int kFrameRoom = 40;

} // namespace

QString withDefaultExtension(const QString& path) {
    return withDefaultExtension(path, kExtension);
}

QString withDefaultExtension(const QString& path, const QString& extension) {
    // Only the last path component is checked, and any dot in it counts as an extension: "setup"
    // becomes "setup.krn", while "a.b" is kept. Empty stays empty, so a cancel stays a cancel.
    if (path.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.'))) {
        return path;
    }
    return path + extension;
}

std::unique_ptr<QFileDialog> fittedFileDialog(QWidget* owner, const QString& caption,
                                              const QString& suggested, const QString& filter) {
    auto dialog = std::make_unique<QFileDialog>(owner, caption, suggested, filter);
    // Without an owner the primary screen is measured; with no screen at all, the dialog keeps its
    // own size.
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        // The room of the screen less the window's frame, which the dialog does not count.
        const QSize room = screen->availableGeometry().size() - QSize(kFrameRoom, 2 * kFrameRoom);
        // The minimum is lowered first so that it cannot hold back the resize below; boundedTo
        // keeps each side at the smaller of the two.
        dialog->setMinimumSize(dialog->minimumSize().boundedTo(room));
        dialog->resize(dialog->sizeHint().boundedTo(room));
    }
    return dialog;
}

namespace {

/// Runs the dialog; the file chosen, or empty when the operator cancelled.
QString chosenFile(QFileDialog& dialog) {
    // A dialog accepted with no selection counts as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString QtFileDialogs::openFileName(QWidget* owner) {
    const auto dialog = fittedFileDialog(owner, QString(), QString(), kFilter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return chosenFile(*dialog);
}

QString QtFileDialogs::saveFileName(QWidget* owner, const QString& suggested) {
    const auto dialog = fittedFileDialog(owner, QString(), suggested, kFilter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(kExtension.mid(1));
    return withDefaultExtension(chosenFile(*dialog));
}

QString QtFileDialogs::traceFileName(QWidget* owner, const QString& suggested) {
    const auto dialog =
        fittedFileDialog(owner, QStringLiteral("Trace the line into"), suggested,
                         QStringLiteral("Trace files (*.trace);;All files (*)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    return chosenFile(*dialog);
}

QString QtFileDialogs::dumpFileName(QWidget* owner, const QString& suggested) {
    const auto dialog =
        fittedFileDialog(owner, QStringLiteral("Save the memory block as"), suggested,
                         QStringLiteral("Memory blocks (*.dmp);;All files (*)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(kDumpExtension.mid(1));
    return withDefaultExtension(chosenFile(*dialog), kDumpExtension);
}

} // namespace krn::gui
