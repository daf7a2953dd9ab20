#pragma once

#include <QLineEdit>

namespace krn::gui {

/// An edit of the form: what the operator types or pastes is cut to the input limit (and to
/// digits in the digits-only fields), while a text set by the program is shown whole, even when
/// it is longer than the limit, so that the data exchange can notice and report it.
class FormEdit : public QLineEdit {
    Q_OBJECT
public:
    /// `limit` 0 means no limit.
    FormEdit(int limit, bool digitsOnly, QWidget* parent);

    [[nodiscard]] int limit() const { return m_limit; }

    /// Shows `text` as it is, past the limit and the digit rule.
    void setTextFromProgram(const QString& text);

private:
    class Filter;
    friend class Filter;

    int m_limit = 0;
    bool m_digitsOnly = false;
    bool m_fromProgram = false;
    QString m_lastText;
};

} // namespace krn::gui
