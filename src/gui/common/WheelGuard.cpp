#include "WheelGuard.h"

#include <QEvent>
#include <QWidget>

namespace krn::gui {

namespace {

/// Passes a wheel event on to the control's parent while the control has no focus.
class WheelGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) {
            return false;
        }
        auto* control = qobject_cast<QWidget*>(watched);
        if (control == nullptr || control->hasFocus()) {
            return false;
        }
        // Not accepted: the application hands it on to the parent, the scrolling form.
        event->ignore();
        return true;
    }
};

} // namespace

void takeWheelOnlyWhenFocused(QWidget& control) {
    control.setFocusPolicy(Qt::StrongFocus);
    control.installEventFilter(new WheelGuard(&control));
}

} // namespace krn::gui
