#include "GuiTestSupport.h"
#include "app/TraceControl.h"
#include "common/CorePath.h"

#include <QDir>
#include <QFileInfo>

namespace krn::gui::test {
namespace {

// Folder and file names as depots have them in Eastern and Western Europe. Under Wine too: there
// the window once handed the core such a path in the legacy code page, which ended the program
// ("Cannot convert character sequence") or gave "C:/????/??????.trace".
using TraceFileName = GuiFixture;

TEST_F(TraceFileName, ATraceGoesIntoAFolderAndAFileNamedInCyrillicAndAccentedLetters) {
    const QString folder = fromCoreText(pathText(m_dir.path())) + QStringLiteral("/Депо café");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/трасса ü.trace");
    ASSERT_TRUE(start());
    QAction& item = frame().trace().action();
    m_fileDialogs.answers = {file};
    item.trigger();
    ASSERT_TRUE(m_services.trace->on()) << m_messages.texts().join('\n').toStdString();
    item.trigger();
    EXPECT_EQ(m_messages.texts(),
              QStringList{"The trace of the line is in " + QDir::toNativeSeparators(file) + "."});
    EXPECT_TRUE(QFileInfo(file).isFile());
}

} // namespace
} // namespace krn::gui::test
