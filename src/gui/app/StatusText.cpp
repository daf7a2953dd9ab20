/*
 * Keeps the whole text in m_text and shows only an elided copy that fits the label's current
 * contents width. showText stores the text, its tool tip and its description, and each resize
 * elides again from the stored text, so a label that widens gets back the letters it lost.
 */
#include "StatusText.h"

#include <QAccessible>
#include <QFontMetrics>

namespace krn::gui {

StatusText::StatusText(const QString& objectName, const QString& accessibleName,
                       Qt::TextElideMode elide, QWidget* parent)
    : QLabel(parent)
    , m_elide(elide) {
    setObjectName(objectName);
    setAccessibleName(accessibleName);
    // The part takes the room the status bar gives it; its text never asks for more.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Eight average characters as a floor, since the Ignored policy would otherwise let the status
    // bar squeeze the part to nothing.
    setMinimumWidth(fontMetrics().averageCharWidth() * 8);
}

void StatusText::showText(const QString& text, bool announce) {
    m_text = text;
    setToolTip(text);
    setAccessibleDescription(text);
    elide();
    if (announce && !text.isEmpty()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        emit announced(text);
    }
}

void StatusText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void StatusText::elide() {
    setText(fontMetrics().elidedText(m_text, m_elide, contentsRect().width()));
}

} // namespace krn::gui
