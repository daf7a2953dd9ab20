#pragma once

#include "settings/SettingsFile.h"

#include <QObject>
#include <QString>

class QWidget;

namespace krn::gui {

class FileDialogs;
class MessageBoxes;

/// The settings document: the persisted copy of the settings, its file path and title. It never
/// marks itself modified, so nothing ever asks the operator whether to save. Failures are shown
/// to the operator here, with the framework's texts; the callers only learn success or failure.
class CGprsConfigDoc : public QObject {
    Q_OBJECT
public:
    CGprsConfigDoc(MessageBoxes& messages, FileDialogs& fileDialogs);

    /// The window that owns the document's message boxes and file dialogs.
    void setOwner(QWidget* owner) { m_owner = owner; }

    /// A new document: no path, the magic and the default settings.
    bool ResetToDefaults();

    /// Opens a settings file. On failure its message has been shown; a file that broke off while
    /// being read leaves the document untitled with the defaults, any other failure leaves the
    /// document as it was (apart from the magic, which keeps a foreign first text).
    bool OpenSettingsFile(const QString& path);

    /// Save: to the document's file, or asks for a name first when there is none, it has gone,
    /// or it is read-only.
    bool DoFileSave();
    /// Save As: always asks for a name.
    bool DoFileSaveAs();

    [[nodiscard]] QString title() const;
    [[nodiscard]] const QString& pathName() const { return m_pathName; }
    [[nodiscard]] ConfigFields& fields() { return m_record.fields; }
    [[nodiscard]] const SettingsRecord& record() const { return m_record; }

signals:
    /// The title changed (new path, or back to "Untitled").
    void titleChanged();
    /// A file was opened or saved under `path`: it belongs in the recent-file list.
    void fileUsed(const QString& path);

private:
    bool saveTo(const QString& path);
    void setPathName(const QString& path);
    void showFailure(const FileOutcome& outcome, const QString& path);

    MessageBoxes& m_messages;
    FileDialogs& m_fileDialogs;
    QWidget* m_owner = nullptr;
    SettingsRecord m_record;
    QString m_pathName;
};

} // namespace krn::gui
