#include "Version.h"
#include "app/ApplicationIcon.h"
#include "app/CGprsConfigApp.h"
#include "app/CommandLine.h"
#include "app/FirstPaintProbe.h"
#include "common/AppServices.h"
#include "common/FileDialogs.h"
#include "common/MessageBoxes.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    using krn::gui::CommandLine;
    // --help and --version answer before Qt looks for a display, so they work on any terminal.
    const CommandLine early = CommandLine::parse(CommandLine::fromMain(argc, argv));
    if (early.request == CommandLine::Request::Help ||
        early.request == CommandLine::Request::Version) {
        std::fputs(early.text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(krn::kVersion));
    // The window manager (on Wayland the compositor) finds the icon and name through it.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(krn::kAppId));
    const CommandLine line = CommandLine::parse(QApplication::arguments());
    if (line.request == CommandLine::Request::Error) {
        std::fputs(line.text.toLocal8Bit().constData(), stderr);
        return 2;
    }
    QApplication::setWindowIcon(krn::gui::applicationIcon());
    krn::gui::installFirstPaintProbe(application);
    krn::gui::QtMessageBoxes messages;
    krn::gui::QtFileDialogs fileDialogs;
    krn::gui::AppServices services{messages, fileDialogs};
    krn::gui::CGprsConfigApp app(services);
    if (!app.InitInstance(line.file.isEmpty() ? QStringList() : QStringList{line.file})) {
        return 1;
    }
    return QApplication::exec();
}
