/*
 * The show overloads and showWithReason all go through the virtual present, filling in the
 * application title and an empty reason where none is given, so one override of present sees every
 * message they show. QtMessageBoxes turns present into a modal QMessageBox with a single OK and
 * maps the three Icon values to Qt's. askToSave maps the button clicked back to a SaveChoice.
 */
#include "MessageBoxes.h"

#include "common/Latin1.h"
#include "util/Messages.h"

#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

namespace krn::gui {

void MessageBoxes::show(QWidget* owner, const QString& text, Icon icon) {
    present(owner, text, icon, fromBytes(messages::kAppTitle), {});
}

void MessageBoxes::show(QWidget* owner, const QString& text, Icon icon, const QString& caption) {
    present(owner, text, icon, caption, {});
}

void MessageBoxes::showWithReason(QWidget* owner, const QString& text, Icon icon,
                                  const QString& reason) {
    present(owner, text, icon, fromBytes(messages::kAppTitle), reason);
}

QString MessageBoxes::sentence(const std::string& reason) {
    QString line = fromBytes(reason);
    // Example: "no answer to the probe" becomes "No answer to the probe."; an empty reason stays
    // empty, so no lone period appears.
    if (!line.isEmpty()) {
        line[0] = line[0].toUpper();
        line += QLatin1Char('.');
    }
    return line;
}

void QtMessageBoxes::present(QWidget* owner, const QString& text, Icon icon, const QString& caption,
                             const QString& reason) {
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setInformativeText(reason);
    box.setStandardButtons(QMessageBox::Ok);
    // Plain, like every other OK of the program: some styles put an arrow on a box's buttons.
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Stop:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    box.exec();
}

MessageBoxes::SaveChoice QtMessageBoxes::askToSave(QWidget* owner, const QString& question) {
    QMessageBox box(QMessageBox::Warning, fromBytes(messages::kAppTitle), question,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, owner);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    for (QAbstractButton* button : box.buttons()) {
        button->setIcon(QIcon());
    }
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveChoice::Save;
    case QMessageBox::Discard:
        return SaveChoice::Discard;
    // Anything but Save or Discard counts as Cancel, so a box closed some other way neither saves
    // nor discards.
    default:
        return SaveChoice::Cancel;
    }
}

} // namespace krn::gui
