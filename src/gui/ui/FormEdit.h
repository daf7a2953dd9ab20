#pragma once

#include <QLineEdit>

namespace krn::gui {

/// An edit of the form: what the operator types or pastes is cut to the input limit, and a
/// character that the device cannot keep (beyond Latin-1, or other than a digit in the
/// digits-only fields) is refused with a tool tip that says what the field takes; while a text set
/// by the program is shown whole, even when it is longer than the limit, so that the data exchange
/// can notice and report it.
class FormEdit : public QLineEdit {
    Q_OBJECT
public:
    /// `limit` 0 means no limit.
    FormEdit(int limit, bool digitsOnly, QWidget* parent);

    [[nodiscard]] int limit() const { return m_limit; }

    /// Shows `text` as it is, past the limit and the digit rule.
    void setTextFromProgram(const QString& text);

    /// What the last refused characters were told: the field's rule and what was not taken.
    [[nodiscard]] const QString& lastRefusal() const { return m_lastRefusal; }

private:
    class Filter;
    friend class Filter;

    void tellRefused(const QString& refused);

    int m_limit = 0;
    bool m_digitsOnly = false;
    bool m_fromProgram = false;
    QString m_lastText;
    QString m_lastRefusal;
};

} // namespace krn::gui
