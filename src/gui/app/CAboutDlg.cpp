/*
 * Builds the fixed-size About box. Its layout is given in dialog units, so it scales with the
 * dialog font, and the box closes through the OK button that addDialogButton adds.
 */
#include "CAboutDlg.h"

#include "ApplicationIcon.h"
#include "common/DialogButton.h"
#include "common/DialogUnits.h"

#include <QLabel>
#include <QPushButton>

namespace krn::gui {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("100"));
    setWindowTitle(QStringLiteral("About KRN570Config"));
    // DialogUnits turns dialog-unit coordinates into pixels for this font; every geometry below
    // goes through it.
    const DialogUnits du(font());
    setFixedSize(du.size(235, 55));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    const QRect iconRect = du.rect(11, 17, 20, 20);
    icon->setGeometry(iconRect);
    // The icon is drawn at its rectangle's pixel size, so it is not stretched.
    icon->setPixmap(applicationIcon().pixmap(iconRect.size()));

    // Two blanks before "Version", as the program has always shown it.
    auto* version = new QLabel(QStringLiteral("KRN570Config  Version 1.02.0"), this);
    version->setObjectName(QStringLiteral("version"));
    // Plain text, so the label is never read as rich text.
    version->setTextFormat(Qt::PlainText);
    version->setGeometry(du.rect(40, 10, 119, 8));

    auto* year = new QLabel(QStringLiteral("Copyright (C) 2005"), this);
    year->setObjectName(QStringLiteral("year"));
    year->setGeometry(du.rect(40, 25, 119, 8));

    // As the default button, OK also answers Enter.
    addDialogButton(*this, du, kIdOk, QStringLiteral("OK"), 178, 7, 50, 14)->setDefault(true);
}

} // namespace krn::gui
