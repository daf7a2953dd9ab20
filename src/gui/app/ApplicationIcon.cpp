#include "ApplicationIcon.h"

#include <QString>

// The images live in krn_gui, a static library: nothing would pull their resource object into
// the program, so it is registered by hand (and once only, however often the icon is asked for).
// Outside any namespace: the macro declares the registration function where it stands.
static void registerIconResource() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(krn570config);
        return true;
    }();
    (void)registered;
}

namespace krn::gui {

QIcon applicationIcon() {
    registerIconResource();
    QIcon icon;
    for (const int size : {16, 32, 48, 256}) {
        icon.addFile(QStringLiteral(":/icons/krn570config-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace krn::gui
