#include "Version.h"
#include "app/ApplicationIcon.h"
#include "app/CGprsConfigApp.h"
#include "app/CommandLine.h"
#include "app/ConsoleText.h"
#include "app/FirstPaintProbe.h"
#include "app/TimerThread.h"
#include "common/AppServices.h"
#include "common/CorePath.h"
#include "common/FileDialogs.h"
#include "common/MessageBoxes.h"
#include "util/ExitCode.h"

#include <QApplication>
#include <string>

namespace {

// A trace asked for on the command line that cannot be opened is said on standard error.
bool openTrace(const krn::gui::CommandLine& line, krn::gui::TraceSwitch& trace) {
    if (line.trace.isEmpty()) {
        return true;
    }
    std::string error;
    if (!trace.start(krn::gui::coreText(line.trace), line.traceFull, error)) {
        krn::gui::sayToStarter(QStringLiteral("krn570config: cannot open the trace %1\n")
                                   .arg(krn::gui::fromCoreText(error)),
                               true);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    krn::gui::keepTimerThreadToTheEnd();
    using krn::gui::CommandLine;
    // --help and --version answer before Qt looks for a display, so they work on any terminal.
    const CommandLine early = CommandLine::parse(CommandLine::fromMain(argc, argv));
    if (early.request == CommandLine::Request::Help ||
        early.request == CommandLine::Request::Version) {
        krn::gui::sayToStarter(early.text, false);
        return krn::exitStatus(krn::ExitCode::Success);
    }
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(krn::kVersion));
    // The window manager (on Wayland the compositor) finds the icon and name through it.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(krn::kAppId));
    const CommandLine line = CommandLine::parse(QApplication::arguments());
    if (line.request == CommandLine::Request::Error) {
        krn::gui::sayToStarter(line.text, true);
        return krn::exitStatus(krn::ExitCode::Usage);
    }
    QApplication::setWindowIcon(krn::gui::applicationIcon());
    krn::gui::installFirstPaintProbe(application);
    krn::gui::QtMessageBoxes messages;
    krn::gui::QtFileDialogs fileDialogs;
    krn::gui::AppServices services{messages, fileDialogs};
    if (!openTrace(line, *services.trace)) {
        return krn::exitStatus(krn::ExitCode::Failure);
    }
    krn::gui::CGprsConfigApp app(services);
    app.InitInstance(line.file.isEmpty() ? QStringList() : QStringList{line.file});
    return QApplication::exec();
}
