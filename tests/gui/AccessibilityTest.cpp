#include "GuiTestSupport.h"
#include "app/StatusText.h"
#include "SimProcess.h"

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <set>

namespace krn::gui::test {
namespace {

constexpr int kWaitMs = 20000;

/// What a screen reader speaks as the control's name. A combo box's own name is its current
/// value, as Qt gives it on Linux, where the label comes through the "labelled by" relation.
QString spokenName(QAccessibleInterface* control) {
    if (control->role() != QAccessible::ComboBox) {
        return control->text(QAccessible::Name);
    }
    const auto labels = control->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.constFirst().first->text(QAccessible::Name);
}

/// What a screen reader would find wrong: every control of the accessibility tree under `root`
/// that is shown and has no name, or is named by its value (a list by its chosen row), and every
/// text that is unnamed or hidden (a hidden text is still read out), as "role objectName".
QStringList namelessControls(QAccessibleInterface* root) {
    static const std::set<QAccessible::Role> controls{
        QAccessible::PushButton,   QAccessible::CheckBox,      QAccessible::RadioButton,
        QAccessible::EditableText, QAccessible::ComboBox,      QAccessible::ProgressBar,
        QAccessible::SpinBox,      QAccessible::Slider,        QAccessible::MenuItem,
        QAccessible::ButtonMenu,   QAccessible::ButtonDropDown};
    QStringList nameless;
    if (root == nullptr) {
        return nameless;
    }
    const auto note = [&nameless, root](const char* why) {
        nameless.append(QString::number(root->role(), 16) + " " +
                        (root->object() ? root->object()->objectName() : QString()) + " " + why);
    };
    if (root->role() == QAccessible::StaticText &&
        (root->state().invisible || root->text(QAccessible::Name).trimmed().isEmpty())) {
        note(root->state().invisible ? "hidden text" : "unnamed text");
    }
    if (root->state().invisible) {
        return nameless;
    }
    const QString name = spokenName(root).trimmed();
    if (controls.contains(root->role()) && name.isEmpty()) {
        note("unnamed");
    }
    if (controls.contains(root->role()) && root->role() != QAccessible::PushButton &&
        !name.isEmpty() && name == root->text(QAccessible::Value).trimmed()) {
        note("named by its value");
    }
    for (int i = 0; i < root->childCount(); ++i) {
        nameless += namelessControls(root->child(i));
    }
    return nameless;
}

QString nameOf(QObject* object) {
    return spokenName(QAccessible::queryAccessibleInterface(object));
}

class Accessibility : public GuiFixture {
protected:
    /// Runs `inDialog` on the modal dialog that `open` brings up, then closes it.
    static void withDialog(const std::function<void()>& open,
                           const std::function<void(QDialog&)>& inDialog) {
        QTimer::singleShot(0, [inDialog] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            inDialog(*dialog);
            dialog->reject();
        });
        open();
    }
};

TEST_F(Accessibility, EveryShownControlOfTheWindowAndItsDialogsHasAName) {
    krn::test::SimProcess sim({"--signal", "3"});
    QSettings({"KRN570Config"}, {"KRN570Config"})
        .setValue("Settings/CommPort", QString::fromStdString(sim.portPath()));
    ASSERT_TRUE(start());
    frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame()));
    control<QProgressBar>(1031)->show(); // as while a transfer runs
    EXPECT_EQ(namelessControls(QAccessible::queryAccessibleInterface(&frame())), QStringList{});
    control<QProgressBar>(1031)->hide();

    // Labels name their edits; where the label is ambiguous or missing, the name says more.
    EXPECT_EQ(nameOf(edit(1007)), "PDP context");
    EXPECT_EQ(nameOf(edit(1010)), "APN password");
    EXPECT_EQ(nameOf(edit(1015)), "FTP password");
    EXPECT_EQ(nameOf(control(1032)), "Fiscal memory type");
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(edit(1016))
                     ->text(QAccessible::Description)
                     .isEmpty());
    const auto labels = frame().findChildren<QLabel*>();
    EXPECT_TRUE(
        std::ranges::any_of(labels, [this](QLabel* l) { return l->buddy() == edit(1013); }));

    withDialog([this] { frame().findChild<QAction*>("32771")->trigger(); },
               [](QDialog& dialog) {
                   EXPECT_EQ(namelessControls(QAccessible::queryAccessibleInterface(&dialog)),
                             QStringList{});
                   EXPECT_EQ(nameOf(dialog.findChild<QComboBox*>("1062")), "Port number");
                   EXPECT_EQ(nameOf(dialog.findChild<QComboBox*>("1011")), "Speed");
               });

    // CONNECT is named by what a press does; its state and port are its description.
    const QString port = QString::fromStdString(sim.portPath());
    EXPECT_EQ(nameOf(button(1003)), "Connect");
    EXPECT_EQ(button(1003)->accessibleDescription(),
              "Not connected. Connects to " + port + " at 38400 bit/s.");
    button(1003)->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !view().device().running(); }, kWaitMs));
    ASSERT_TRUE(button(1022)->isEnabled());
    EXPECT_EQ(nameOf(button(1003)), "Disconnect");
    EXPECT_EQ(button(1003)->accessibleDescription(), "Connected to " + port + " at 38400 bit/s.");
    // A push button, whatever its check mark shows: never a check box that is "checked".
    QAccessibleInterface* connect = QAccessible::queryAccessibleInterface(button(1003));
    EXPECT_EQ(connect->role(), QAccessible::PushButton);
    EXPECT_FALSE(connect->state().checkable || connect->state().checked);
    EXPECT_TRUE(connect->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    withDialog(
        [this] { button(1022)->click(); },
        [](QDialog& dialog) {
            EXPECT_EQ(namelessControls(QAccessible::queryAccessibleInterface(&dialog)),
                      QStringList{});
            // The level is the value of the bar, which a screen reader speaks with it.
            QAccessibleInterface* bar =
                QAccessible::queryAccessibleInterface(dialog.findChild<QProgressBar*>("1036"));
            EXPECT_EQ(bar->text(QAccessible::Name), "Signal quality");
            ASSERT_TRUE(QTest::qWaitFor(
                [bar] { return bar->valueInterface()->currentValue().toInt() == 3; }, kWaitMs));
            EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 5);
        });
}

TEST_F(Accessibility, OutcomesAreAnnouncedAndTheFocusRestsOnANamedControlMeanwhile) {
    // Paced, so that the Read is still running while the test looks at the focus.
    krn::test::SimProcess sim({"--baud", "38400"});
    QSettings({"KRN570Config"}, {"KRN570Config"})
        .setValue("Settings/CommPort", QString::fromStdString(sim.portPath()));
    ASSERT_TRUE(start());
    frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    // What went out to a screen reader as an alert.
    QStringList heard;
    QObject::connect(frame().findChild<StatusText*>("Outcome"), &StatusText::announced, &frame(),
                     [&heard](const QString& text) { heard.append(text); });
    button(1003)->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !view().device().running(); }, kWaitMs));
    const QString port = QString::fromStdString(sim.portPath()) + " at 38400 bit/s";
    EXPECT_EQ(heard, QStringList{"Connected to " + port + "."});

    button(1005)->setFocus();
    QTest::keyClick(button(1005), Qt::Key_Space);
    ASSERT_TRUE(view().device().running());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(focus);
    EXPECT_FALSE(spokenName(focused).isEmpty()) << focus->objectName().toStdString();
    EXPECT_NE(focused->role(), QAccessible::EditableText);
    // Progress is there to be read, not called out.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !view().device().running(); }, kWaitMs));
    EXPECT_EQ(heard.size(), 2);
    EXPECT_EQ(heard.last(), "Settings read from " + port + ".");
    EXPECT_EQ(QApplication::focusWidget(), button(1005));
}

} // namespace
} // namespace krn::gui::test
