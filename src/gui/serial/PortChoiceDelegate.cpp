/*
 * Appends a row's details, after three spaces, to the text that is drawn only; the model's text
 * stays the bare name, and a row without details is drawn with its name alone.
 */
#include "PortChoiceDelegate.h"

namespace krn::gui {

PortChoiceDelegate::PortChoiceDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

void PortChoiceDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString details = index.data(kDetailsRole).toString();
    if (!details.isEmpty()) {
        option->text += QStringLiteral("   ") + details;
    }
}

} // namespace krn::gui
