/*
 * Creates a template push button and places it by turning its dialog-unit rectangle into pixels.
 * It wires the OK id to accept and the Cancel id to reject; any other id gets no connection.
 */
#include "DialogButton.h"

#include "DialogUnits.h"

#include <QDialog>
#include <QPushButton>

namespace krn::gui {

QPushButton* addDialogButton(QDialog& dialog, const DialogUnits& units, int id, const QString& text,
                             int x, int y, int width, int height) {
    auto* button = new QPushButton(text, &dialog);
    button->setObjectName(QString::number(id));
    button->setGeometry(units.rect(x, y, width, height));
    if (id == kIdOk) {
        QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
    } else if (id == kIdCancel) {
        QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::reject);
    }
    return button;
}

} // namespace krn::gui
