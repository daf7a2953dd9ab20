#include "FirstPaintProbe.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>

namespace krn::gui {

namespace {

constexpr const char* kVariable = "KRN570CONFIG_REPORT_FIRST_PAINT";

class FirstPaintProbe : public QObject {
public:
    FirstPaintProbe(QApplication& app, std::FILE* out)
        : QObject(&app)
        , m_out(out) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && isMainWindow(watched)) {
            qApp->removeEventFilter(this);
            // The window's own paint comes first in a repaint; the pass, its children and the
            // flush to the screen are over by the time queued work runs.
            QTimer::singleShot(0, this, &FirstPaintProbe::report);
        }
        return false;
    }

private:
    static bool isMainWindow(QObject* object) {
        const auto* widget = qobject_cast<QWidget*>(object);
        return widget != nullptr && widget->isWindow() && qobject_cast<QDialog*>(object) == nullptr;
    }

    void report() {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::fprintf(m_out, "first-paint-ns %lld\n",
                     static_cast<long long>(std::chrono::nanoseconds(now).count()));
        std::fflush(m_out);
    }

    std::FILE* m_out = nullptr;
};

} // namespace

void installFirstPaintProbe(QApplication& app, std::FILE* out) {
    if (qEnvironmentVariableIsSet(kVariable)) {
        app.installEventFilter(new FirstPaintProbe(app, out));
    }
}

} // namespace krn::gui
