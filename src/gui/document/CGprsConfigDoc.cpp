/*
 * Keeps the settings record, the path it was last read from or written to, and a copy of the
 * fields as saved; isModified compares the live fields with that copy. Opening, saving and
 * resetting all end in markSaved, which refreshes that copy, stores the absolute path and
 * announces the new title; open and save then emit fileUsed. Failures from the settings layer
 * become one message box in showFailure, and opens add a reason from whyNotOpened. SaveModified
 * goes through DoFileSave, which turns to DoFileSaveAs when the path cannot be written.
 */
#include "CGprsConfigDoc.h"

#include "common/CorePath.h"
#include "common/FileDialogs.h"
#include "common/Latin1.h"
#include "common/MessageBoxes.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>

namespace krn::gui {

CGprsConfigDoc::CGprsConfigDoc(MessageBoxes& messages, FileDialogs& fileDialogs)
    : m_messages(messages)
    , m_fileDialogs(fileDialogs) {}

bool CGprsConfigDoc::ResetToDefaults() {
    // markSaved with an empty path leaves the document untitled and unmodified, because the saved
    // copy now equals the new record's fields.
    m_record = SettingsRecord::newDocument();
    markSaved({});
    return true;
}

bool CGprsConfigDoc::OpenSettingsFile(const QString& path) {
    // Read aside: a file that turns out broken leaves the document, its title and the form as
    // they were. The blank record holds no magic, so an empty file is no settings file either.
    SettingsRecord opened;
    const FileOutcome outcome = krn::OpenSettingsFile(corePath(path), opened);
    if (!outcome.ok()) {
        showFailure(outcome, path, whyNotOpened(outcome, path));
        return false;
    }
    // The record is replaced only after a successful read; markSaved then makes the form count as
    // unmodified under the new path.
    m_record = std::move(opened);
    markSaved(path);
    emit fileUsed(path);
    return true;
}

bool CGprsConfigDoc::DoFileSave() {
    const QFileInfo file(m_pathName);
    // An empty, vanished or read-only path would only make saveTo fail, so the operator is asked
    // for a name instead.
    if (m_pathName.isEmpty() || !file.exists() || !file.isWritable()) {
        return DoFileSaveAs();
    }
    return saveTo(m_pathName);
}

bool CGprsConfigDoc::DoFileSaveAs() {
    // An untitled document suggests KRN570; the name the dialog returns then passes through
    // withDefaultExtension.
    const QString suggested = m_pathName.isEmpty() ? QStringLiteral("KRN570") : m_pathName;
    const QString path = withDefaultExtension(m_fileDialogs.saveFileName(m_owner, suggested));
    // An empty path writes nothing and returns false, the same result a failed save gives.
    return !path.isEmpty() && saveTo(path);
}

bool CGprsConfigDoc::SaveModified() {
    if (!isModified()) {
        return true;
    }
    // Save passes on what the save achieved, so a failed or abandoned Save As also stops the
    // caller.
    switch (m_messages.askToSave(m_owner, QStringLiteral("Save changes to %1?").arg(title()))) {
    case MessageBoxes::SaveChoice::Save:
        return DoFileSave();
    case MessageBoxes::SaveChoice::Discard:
        return true;
    case MessageBoxes::SaveChoice::Cancel:
        break;
    }
    // Cancel leaves the switch and ends here, as any unlisted choice would.
    return false;
}

void CGprsConfigDoc::setFields(const ConfigFields& fields) {
    // titleChanged fires only when the modified state flips, such as the first edit after a save
    // or an edit that restores the saved values; other edits stay silent.
    const bool wasModified = isModified();
    m_record.fields = fields;
    if (isModified() != wasModified) {
        emit titleChanged();
    }
}

bool CGprsConfigDoc::saveTo(const QString& path) {
    const FileOutcome outcome = SaveSettingsFile(corePath(path), m_record);
    if (!outcome.ok()) {
        // The settings layer's reason becomes the sentence beneath the message.
        showFailure(outcome, path, MessageBoxes::sentence(outcome.reason()));
        return false;
    }
    markSaved(path);
    emit fileUsed(path);
    return true;
}

QString CGprsConfigDoc::title() const {
    // The title is the file name alone, without its directory.
    return m_pathName.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(m_pathName).fileName();
}

void CGprsConfigDoc::markSaved(const QString& path) {
    m_saved = m_record.fields;
    // Stored as an absolute path, so the title and later saves do not depend on the working
    // directory.
    m_pathName = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    emit titleChanged();
}

QString CGprsConfigDoc::whyNotOpened(const FileOutcome& outcome, const QString& path) {
    const QString file = QDir::toNativeSeparators(path);
    using Status = FileOutcome::Status;
    switch (outcome.status) {
    case Status::UnknownFileType:
        // A zero-length file gets its own reason; any other unknown file is told which magic it
        // does not begin with.
        return QFileInfo(path).size() == 0 ? QStringLiteral("%1 is empty.").arg(file)
                                           : QStringLiteral("%1 does not begin with \"%2\".")
                                                 .arg(file, fromBytes(kFileMagic));
    case Status::UnexpectedFormat:
        return QStringLiteral("%1 ends before all of its settings.").arg(file);
    case Status::OpenFailed:
        return QStringLiteral("%1: %2").arg(file, MessageBoxes::sentence(outcome.reason()));
    // Any other status shows the message with no reason beneath it.
    default:
        return {}; // the text itself names the file
    }
}

void CGprsConfigDoc::showFailure(const FileOutcome& outcome, const QString& path,
                                 const QString& why) {
    // An unknown file type is shown without an icon; every other failure gets the exclamation
    // icon.
    const bool plain = outcome.status == FileOutcome::Status::UnknownFileType;
    // The text is the system's own; the reason, where one can be given, goes beneath it.
    m_messages.showWithReason(m_owner, QString::fromStdString(outcome.message(path.toStdString())),
                              plain ? MessageBoxes::Icon::None : MessageBoxes::Icon::Exclamation,
                              why);
}

} // namespace krn::gui
