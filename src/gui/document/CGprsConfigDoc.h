#pragma once

#include "settings/SettingsFile.h"

#include <QObject>
#include <QString>

class QWidget;

namespace krn::gui {

class FileDialogs;
class MessageBoxes;

/// The settings document: the persisted copy of the settings, its file path and title. It is
/// modified while its settings differ from what its file holds (or, untitled, from the
/// defaults), and then asks before anything replaces it. Failures are shown to the operator
/// here, with the framework's texts and the file they concern; the callers only learn success
/// or failure.
class CGprsConfigDoc : public QObject {
    Q_OBJECT
public:
    CGprsConfigDoc(MessageBoxes& messages, FileDialogs& fileDialogs);

    /// The window that owns the document's message boxes and file dialogs.
    void setOwner(QWidget* owner) { m_owner = owner; }

    /// A new document: no path, the magic and the default settings.
    bool ResetToDefaults();

    /// Opens a settings file. The document changes only when the whole file was read and is a
    /// settings file; on any failure its message, naming the file, has been shown and the
    /// document is as it was.
    bool OpenSettingsFile(const QString& path);

    /// Save: to the document's file, or asks for a name first when there is none, it has gone,
    /// or it is read-only.
    bool DoFileSave();
    /// Save As: always asks for a name.
    bool DoFileSaveAs();

    /// Before the document is replaced or the window closes: a modified document asks "Save
    /// changes to NAME?". True when the caller may go on (saved, discarded, or nothing to
    /// save); false when the operator cancelled or the save did not happen.
    bool SaveModified();

    [[nodiscard]] QString title() const;
    [[nodiscard]] const QString& pathName() const { return m_pathName; }
    [[nodiscard]] const ConfigFields& fields() const { return m_record.fields; }
    [[nodiscard]] const SettingsRecord& record() const { return m_record; }
    /// The form's settings come into the document.
    void setFields(const ConfigFields& fields);
    [[nodiscard]] bool isModified() const { return m_record.fields != m_saved; }

signals:
    /// The title changed (new path, or back to "Untitled"), or the document became modified
    /// or saved.
    void titleChanged();
    /// A file was opened or saved under `path`: it belongs in the recent-file list.
    void fileUsed(const QString& path);

private:
    bool saveTo(const QString& path);
    /// The document now holds what its file (or a new document) holds.
    void markSaved(const QString& path);
    void showFailure(const FileOutcome& outcome, const QString& path, const QString& why);
    [[nodiscard]] static QString whyNotOpened(const FileOutcome& outcome, const QString& path);

    MessageBoxes& m_messages;
    FileDialogs& m_fileDialogs;
    QWidget* m_owner = nullptr;
    SettingsRecord m_record;
    ConfigFields m_saved; // what the document's file holds
    QString m_pathName;
};

} // namespace krn::gui
