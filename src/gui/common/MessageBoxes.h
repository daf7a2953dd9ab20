#pragma once

#include <QString>
#include <string>

class QWidget;

namespace krn::gui {

/// Every message box of the program goes through this interface, so that the widget tests can
/// record what the operator would have seen instead of blocking in a modal loop.
class MessageBoxes {
public:
    enum class Icon { None, Exclamation, Stop };
    /// The operator's answer to "Save changes to NAME?".
    enum class SaveChoice { Save, Discard, Cancel };

    virtual ~MessageBoxes() = default;

    /// Shows `text` with one OK button and returns once the operator has closed it.
    /// `caption` is the application title unless a message says otherwise; `reason`, when not
    /// empty, is the box's secondary text: why it came to this, for the operator to act on.
    virtual void present(QWidget* owner, const QString& text, Icon icon, const QString& caption,
                         const QString& reason) = 0;

    /// Asks `question` with Save, Discard and Cancel (Save the default, Escape cancels), the
    /// exclamation icon and the application title as caption.
    [[nodiscard]] virtual SaveChoice askToSave(QWidget* owner, const QString& question) = 0;

    /// With the application title as caption and no reason.
    void show(QWidget* owner, const QString& text, Icon icon);
    void show(QWidget* owner, const QString& text, Icon icon, const QString& caption);
    /// With the application title as caption and a reason.
    void showWithReason(QWidget* owner, const QString& text, Icon icon, const QString& reason);

    /// A reason from the core ("no answer to the probe") as a secondary text: a sentence.
    [[nodiscard]] static QString sentence(const std::string& reason);
};

/// The real thing: a modal QMessageBox.
class QtMessageBoxes final : public MessageBoxes {
public:
    void present(QWidget* owner, const QString& text, Icon icon, const QString& caption,
                 const QString& reason) override;
    [[nodiscard]] SaveChoice askToSave(QWidget* owner, const QString& question) override;
};

} // namespace krn::gui
