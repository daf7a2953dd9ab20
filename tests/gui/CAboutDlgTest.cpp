/*
 * Checks the about dialog's fixed size, title, version and year texts, icon and default OK button,
 * all found as children by object name, and that the application icon offers images from 16 to 256
 * pixels square.
 */
#include "app/CAboutDlg.h"

#include "app/ApplicationIcon.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace krn::gui {
namespace {

TEST(CAboutDlg, ShowsNameVersionYearAndIconAndClosesWithOk) {
    CAboutDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "About KRN570Config");
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_EQ(dlg.findChild<QLabel*>("version")->text(), "KRN570Config  Version 1.02.0");
    EXPECT_TRUE(dlg.findChild<QLabel*>("year")->text().contains("2005"));
    EXPECT_FALSE(dlg.findChild<QLabel*>("icon")->pixmap().isNull());
    // The OK button carries the object name "1"; the ASSERT stops the test before a null button is
    // clicked.
    QPushButton* ok = dlg.findChild<QPushButton*>("1");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(ApplicationIcon, HasImagesFromSmallToLarge) {
    const QIcon icon = applicationIcon();
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
    EXPECT_FALSE(icon.pixmap(32).isNull());
}

} // namespace
} // namespace krn::gui
