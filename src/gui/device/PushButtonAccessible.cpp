/*
 * Makes marked buttons look like plain push buttons to assistive technology: install registers a
 * factory once and tags the button with a property, and the factory builds a PushButtonAccessible
 * only for tagged buttons, returning null for the rest.
 */
#include "PushButtonAccessible.h"

#include <QAbstractButton>
#include <QVariant>

namespace krn::gui {

namespace {

constexpr const char* kMarker = "krnPushButtonToAssistiveTechnology";

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button == nullptr || !button->property(kMarker).toBool()) {
        return nullptr;
    }
    return new PushButtonAccessible(button);
}

} // namespace

PushButtonAccessible::PushButtonAccessible(QAbstractButton* button)
    : QAccessibleWidget(button, QAccessible::PushButton)
    , m_button(button) {}

void PushButtonAccessible::install(QAbstractButton* button) {
    // The static's initializer runs once, however many buttons are installed.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    button->setProperty(kMarker, true);
    // One made before, while a screen reader was already listening, goes: the next is ours.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
    // Qt keeps one interface per object; one built before the tag was set is deleted so the next
    // query goes through the factory.
    if (made != nullptr && dynamic_cast<PushButtonAccessible*>(made) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

QAccessible::State PushButtonAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = false;
    state.checked = false;
    return state;
}

QStringList PushButtonAccessible::actionNames() const {
    QStringList names = QAccessibleWidget::actionNames();
    // The press action is offered, and acted on, only while the button is enabled; other actions
    // go to the base.
    if (m_button->isEnabled()) {
        names.prepend(pressAction());
    }
    return names;
}

void PushButtonAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction() && m_button->isEnabled()) {
        m_button->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

} // namespace krn::gui
