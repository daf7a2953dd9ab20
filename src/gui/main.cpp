#include "Version.h"
#include "app/ApplicationIcon.h"
#include "app/CGprsConfigApp.h"
#include "app/CommandLine.h"
#include "app/FirstPaintProbe.h"
#include "common/AppServices.h"
#include "common/FileDialogs.h"
#include "common/MessageBoxes.h"
#include "util/ExitCode.h"

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <string>

namespace {

// A trace asked for on the command line that cannot be opened is said on standard error.
bool openTrace(const krn::gui::CommandLine& line, krn::gui::TraceSwitch& trace) {
    if (line.trace.isEmpty()) {
        return true;
    }
    std::string error;
    if (!trace.start(QFile::encodeName(line.trace).toStdString(), line.traceFull, error)) {
        std::fprintf(stderr, "krn570config: cannot open the trace %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using krn::gui::CommandLine;
    // --help and --version answer before Qt looks for a display, so they work on any terminal.
    const CommandLine early = CommandLine::parse(CommandLine::fromMain(argc, argv));
    if (early.request == CommandLine::Request::Help ||
        early.request == CommandLine::Request::Version) {
        std::fputs(early.text.toLocal8Bit().constData(), stdout);
        return krn::exitStatus(krn::ExitCode::Success);
    }
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(krn::kVersion));
    // The window manager (on Wayland the compositor) finds the icon and name through it.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(krn::kAppId));
    const CommandLine line = CommandLine::parse(QApplication::arguments());
    if (line.request == CommandLine::Request::Error) {
        std::fputs(line.text.toLocal8Bit().constData(), stderr);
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
