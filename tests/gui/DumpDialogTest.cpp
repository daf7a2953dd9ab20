#include "GuiTestSupport.h"
#include "app/Profile.h"
#include "ui/DumpDestination.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace krn::gui::test {
namespace {

using DumpDialog = GuiFixture;

// The real dialog, as the program shows it (also under Wine): a save dialog on the offered
// name in its folder, which asks before it replaces a file.
TEST_F(DumpDialog, OffersKrn570DmpInTheFolderLastUsedOrTheDocumentsAndAsksBeforeReplacing) {
    EXPECT_EQ(DumpDestination::suggestion(),
              QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                  .filePath("KRN570.dmp"));
    std::filesystem::create_directory(m_dir / "dumps");
    Profile::saveDumpFolder(path("dumps"));
    const QString offered = DumpDestination::suggestion();
    EXPECT_EQ(offered, path("dumps/KRN570.dmp"));

    QtFileDialogs dialogs;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(path("dumps")).absolutePath());
        EXPECT_EQ(dialog->selectedFiles(), QStringList{offered});
        static_cast<QDialog*>(dialog)->accept(); // as its Save button does
    });
    // Saved as offered: the whole path comes back.
    const QFileInfo chosen(dialogs.dumpFileName(nullptr, offered));
    EXPECT_EQ(chosen.absoluteFilePath(), QFileInfo(offered).absoluteFilePath())
        << chosen.absoluteFilePath().toStdString();
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace krn::gui::test
