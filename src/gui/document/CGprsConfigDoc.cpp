#include "CGprsConfigDoc.h"

#include "common/CorePath.h"
#include "common/FileDialogs.h"
#include "common/MessageBoxes.h"

#include <QFileInfo>
#include <filesystem>

namespace krn::gui {

CGprsConfigDoc::CGprsConfigDoc(MessageBoxes& messages, FileDialogs& fileDialogs)
    : m_messages(messages)
    , m_fileDialogs(fileDialogs) {}

bool CGprsConfigDoc::ResetToDefaults() {
    setPathName({});
    m_record = SettingsRecord::newDocument();
    return true;
}

bool CGprsConfigDoc::OpenSettingsFile(const QString& path) {
    const FileOutcome outcome = krn::OpenSettingsFile(corePath(path), m_record);
    if (outcome.ok()) {
        setPathName(path);
        emit fileUsed(path);
        return true;
    }
    showFailure(outcome, path);
    using Status = FileOutcome::Status;
    if (outcome.status == Status::UnexpectedFormat || outcome.status == Status::OpenFailed) {
        // The record may be half read: treat it as damaged and start afresh, as a new document.
        ResetToDefaults();
    }
    return false;
}

bool CGprsConfigDoc::DoFileSave() {
    const QFileInfo file(m_pathName);
    if (m_pathName.isEmpty() || !file.exists() || !file.isWritable()) {
        return DoFileSaveAs();
    }
    return saveTo(m_pathName);
}

bool CGprsConfigDoc::DoFileSaveAs() {
    const QString suggested = m_pathName.isEmpty() ? QStringLiteral("KRN570") : m_pathName;
    const QString path = withDefaultExtension(m_fileDialogs.saveFileName(m_owner, suggested));
    return !path.isEmpty() && saveTo(path);
}

bool CGprsConfigDoc::saveTo(const QString& path) {
    const FileOutcome outcome = SaveSettingsFile(corePath(path), m_record);
    if (!outcome.ok()) {
        showFailure(outcome, path);
        return false;
    }
    setPathName(path);
    emit fileUsed(path);
    return true;
}

QString CGprsConfigDoc::title() const {
    return m_pathName.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(m_pathName).fileName();
}

void CGprsConfigDoc::setPathName(const QString& path) {
    m_pathName = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    emit titleChanged();
}

void CGprsConfigDoc::showFailure(const FileOutcome& outcome, const QString& path) {
    const bool plain = outcome.status == FileOutcome::Status::UnknownFileType;
    // The text is the system's own; the reason, where one can be given, goes beneath it.
    m_messages.showWithReason(m_owner, QString::fromStdString(outcome.message(path.toStdString())),
                              plain ? MessageBoxes::Icon::None : MessageBoxes::Icon::Exclamation,
                              MessageBoxes::sentence(outcome.reason()));
}

} // namespace krn::gui
