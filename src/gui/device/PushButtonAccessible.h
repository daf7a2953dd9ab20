#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

namespace krn::gui {

/// How a screen reader sees a button that keeps a check mark on the screen but acts as a push
/// button (CONNECT): role push button, not check box, with a press action; its state is said by
/// its name and description, never as "checked".
class PushButtonAccessible final : public QAccessibleWidget {
public:
    explicit PushButtonAccessible(QAbstractButton* button);

    /// From now on a screen reader sees `button` so.
    static void install(QAbstractButton* button);

    [[nodiscard]] QAccessible::State state() const override;
    [[nodiscard]] QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QAbstractButton* m_button;
};

} // namespace krn::gui
