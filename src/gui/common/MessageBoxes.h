#pragma once

#include <QString>

class QWidget;

namespace krn::gui {

/// Every message box of the program goes through this interface, so that the widget tests can
/// record what the operator would have seen instead of blocking in a modal loop.
class MessageBoxes {
public:
    enum class Icon { None, Exclamation, Stop };

    virtual ~MessageBoxes() = default;

    /// Shows `text` with one OK button and returns once the operator has closed it.
    /// `caption` is the application title unless a message says otherwise.
    virtual void show(QWidget* owner, const QString& text, Icon icon, const QString& caption) = 0;

    /// The same with the application title as caption.
    void show(QWidget* owner, const QString& text, Icon icon);
};

/// The real thing: a modal QMessageBox.
class QtMessageBoxes final : public MessageBoxes {
public:
    using MessageBoxes::show;
    void show(QWidget* owner, const QString& text, Icon icon, const QString& caption) override;
};

} // namespace krn::gui
