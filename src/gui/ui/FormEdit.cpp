#include "FormEdit.h"

#include <QToolTip>
#include <QValidator>
#include <algorithm>

namespace krn::gui {

namespace {

constexpr char16_t kLastLatin1 = 0xFF;

} // namespace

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
        // A character that the device's character set has no byte for is refused, and said.
        QString refused;
        inserted.removeIf([this, &refused](QChar c) {
            const bool kept = c.unicode() <= kLastLatin1 && (!m_edit.m_digitsOnly || c.isDigit());
            if (!kept) {
                refused += c;
            }
            return !kept;
        });
        if (!refused.isEmpty()) {
            m_edit.tellRefused(refused);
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

void FormEdit::tellRefused(const QString& refused) {
    const QString kept =
        m_digitsOnly ? QStringLiteral("This field takes digits only.")
                     : QStringLiteral("The device keeps only Latin-1 letters: A to Z, digits, "
                                      "punctuation and Western European letters such as "
                                      "\u00e9, \u00f1 or \u00df.");
    m_lastRefusal = kept + QStringLiteral(" Not taken: %1").arg(refused);
    // Shown once the key has been handled: a new window shown in the middle of an edit's
    // validation makes the system's events run inside it.
    QMetaObject::invokeMethod(
        this,
        [this, text = m_lastRefusal] {
            QToolTip::showText(mapToGlobal(QPoint(0, height())), text, this);
        },
        Qt::QueuedConnection);
}

void FormEdit::setTextFromProgram(const QString& text) {
    m_fromProgram = true;
    setText(text);
    m_fromProgram = false;
}

} // namespace krn::gui
