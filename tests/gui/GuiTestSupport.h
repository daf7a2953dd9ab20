#pragma once

// What the widget tests share: recorded message boxes, scripted file dialogs, a profile of the
// test's own, and a running configurator to drive.

#include "TemporaryDirectory.h"
#include "app/CGprsConfigApp.h"
#include "app/CMainFrame.h"
#include "common/AppServices.h"
#include "common/FileDialogs.h"
#include "common/MessageBoxes.h"
#include "device/DeviceCommands.h"
#include "document/CGprsConfigDoc.h"
#include "ui/CGprsConfigView.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace krn::gui::test {

/// One message box the operator would have seen.
struct ShownMessage {
    QString text;
    MessageBoxes::Icon icon = MessageBoxes::Icon::None;
    QString caption;
    QString reason;
};

/// Records message boxes instead of showing them; `whileOpen` runs as if the box were open.
class RecordingMessageBoxes final : public MessageBoxes {
public:
    void present(QWidget*, const QString& text, Icon icon, const QString& caption,
                 const QString& reason) override {
        shown.push_back({text, icon, caption, reason});
        if (whileOpen) {
            whileOpen();
        }
    }
    /// Records the question and answers from `saveAnswers`; with none left, Discard.
    SaveChoice askToSave(QWidget*, const QString& question) override {
        questions.append(question);
        if (saveAnswers.empty()) {
            return SaveChoice::Discard;
        }
        const SaveChoice answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    [[nodiscard]] QStringList texts() const {
        QStringList result;
        for (const ShownMessage& message : shown) {
            result.append(message.text);
        }
        return result;
    }
    std::vector<ShownMessage> shown;
    std::function<void()> whileOpen;
    QStringList questions;
    std::deque<SaveChoice> saveAnswers;
};

/// Answers the file dialogs from a queue; an empty queue is a cancelled dialog.
class ScriptedFileDialogs final : public FileDialogs {
public:
    QString openFileName(QWidget*) override { return next(); }
    QString saveFileName(QWidget*, const QString& suggested) override {
        suggestions.append(suggested);
        return next();
    }
    QString traceFileName(QWidget*, const QString& suggested) override {
        suggestions.append(suggested);
        return next();
    }
    QString dumpFileName(QWidget*, const QString& suggested) override {
        suggestions.append(suggested);
        return answers.empty() ? dumpAnswer : next();
    }
    std::deque<QString> answers;
    QString dumpAnswer; // the dump's dialog when no answer is queued: empty, cancelled
    QStringList suggestions;

private:
    QString next() {
        if (answers.empty()) {
            return {};
        }
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

/// A temporary directory whose "profile" subdirectory holds the test's profile.
class GuiFixture : public ::testing::Test {
protected:
    GuiFixture() {
#ifdef Q_OS_WIN
        // The native profile is the registry there, one for all tests (CTest runs them one at
        // a time): each begins without one.
        QSettings(QStringLiteral("KRN570Config"), QStringLiteral("KRN570Config")).clear();
#else
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((m_dir / "profile").string()));
#endif
    }
    ~GuiFixture() override { m_app.reset(); }

    /// Starts the configurator as the command line would; true when its window shows.
    bool start(const QStringList& arguments = {}) {
        m_app = std::make_unique<CGprsConfigApp>(m_services);
        m_app->InitInstance(arguments);
        return m_app->mainFrame() != nullptr && m_app->mainFrame()->isVisible();
    }
    /// Closes the window and ends the program as Exit does.
    void stop() {
        if (m_app && m_app->mainFrame()) {
            m_app->mainFrame()->close();
        }
        m_app.reset();
    }

    [[nodiscard]] CMainFrame& frame() const { return *m_app->mainFrame(); }
    [[nodiscard]] CGprsConfigView& view() const { return frame().view(); }
    [[nodiscard]] CGprsConfigDoc& document() const { return m_app->document(); }

    template <class Widget = QWidget>
    [[nodiscard]] Widget* control(int id) const {
        auto* widget = frame().findChild<Widget*>(QString::number(id));
        EXPECT_NE(widget, nullptr) << "no control " << id;
        return widget;
    }
    [[nodiscard]] QLineEdit* edit(int id) const { return control<QLineEdit>(id); }
    [[nodiscard]] QPushButton* button(int id) const { return control<QPushButton>(id); }

    /// Runs the queued calls, such as "message 2", that are due now.
    static void runQueued() { QCoreApplication::processEvents(); }

    /// A file of the test's directory as Qt writes paths ('/' on Windows too).
    [[nodiscard]] QString path(std::string_view name) const {
        return QDir::fromNativeSeparators(QString::fromStdString((m_dir / name).string()));
    }
    /// The settings file of a record, written through the document's own format.
    QString writeSettings(std::string_view name, SettingsRecord record) const {
        const QString file = path(name);
        EXPECT_TRUE(SaveSettingsFile((m_dir / name), record).ok());
        return file;
    }

    krn::test::TemporaryDirectory m_dir;
    RecordingMessageBoxes m_messages;
    ScriptedFileDialogs m_fileDialogs;
    AppServices m_services{m_messages, m_fileDialogs};
    std::unique_ptr<CGprsConfigApp> m_app;
};

} // namespace krn::gui::test
