#include "app/ApplicationIcon.h"
#include "app/CGprsConfigApp.h"
#include "app/FirstPaintProbe.h"
#include "common/AppServices.h"
#include "common/FileDialogs.h"
#include "common/MessageBoxes.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setWindowIcon(krn::gui::applicationIcon());
    krn::gui::installFirstPaintProbe(application);
    krn::gui::QtMessageBoxes messages;
    krn::gui::QtFileDialogs fileDialogs;
    krn::gui::AppServices services{messages, fileDialogs};
    krn::gui::CGprsConfigApp app(services);
    if (!app.InitInstance(QApplication::arguments().mid(1))) {
        return 1;
    }
    return QApplication::exec();
}
