#include "FormEdit.h"

#include <QValidator>
#include <algorithm>

namespace krn::gui {

/// Compares the proposed text with the last accepted one and keeps only as much of what was
/// inserted as the rules allow; typing, pasting and dropping all pass through here.
class FormEdit::Filter final : public QValidator {
public:
    explicit Filter(FormEdit& edit)
        : QValidator(&edit)
        , m_edit(edit) {}

    State validate(QString& input, int& pos) const override {
        if (m_edit.m_fromProgram) {
            return Acceptable;
        }
        const QString& old = m_edit.m_lastText;
        const qsizetype shorter = std::min(old.size(), input.size());
        qsizetype prefix = 0;
        while (prefix < shorter && old[prefix] == input[prefix]) {
            ++prefix;
        }
        qsizetype suffix = 0;
        while (suffix < shorter - prefix &&
               old[old.size() - 1 - suffix] == input[input.size() - 1 - suffix]) {
            ++suffix;
        }
        QString inserted = input.mid(prefix, input.size() - prefix - suffix);
        if (m_edit.m_digitsOnly) {
            inserted.removeIf([](QChar c) { return !c.isDigit(); });
        }
        if (m_edit.m_limit > 0) {
            const qsizetype kept = prefix + suffix;
            inserted.truncate(std::max<qsizetype>(0, m_edit.m_limit - kept));
        }
        input = old.left(prefix) + inserted + old.right(suffix);
        pos = static_cast<int>(prefix + inserted.size());
        return Acceptable;
    }

private:
    FormEdit& m_edit;
};

FormEdit::FormEdit(int limit, bool digitsOnly, QWidget* parent)
    : QLineEdit(parent)
    , m_limit(limit)
    , m_digitsOnly(digitsOnly) {
    setValidator(new Filter(*this));
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_lastText = text; });
}

void FormEdit::setTextFromProgram(const QString& text) {
    m_fromProgram = true;
    setText(text);
    m_fromProgram = false;
}

} // namespace krn::gui
