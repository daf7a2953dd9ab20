#pragma once

#include <QStyledItemDelegate>

namespace krn::gui {

/// Draws a row of the port list's drop-down as the port's name followed by what is behind it,
/// while the row's text, which the edit field takes, stays the bare name.
class PortChoiceDelegate : public QStyledItemDelegate {
public:
    /// The row's role that holds the details.
    static constexpr int kDetailsRole = Qt::UserRole + 1;

    explicit PortChoiceDelegate(QObject* parent = nullptr);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace krn::gui
