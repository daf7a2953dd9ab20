#include "FormDataExchange.h"

#include "FormEdit.h"
#include "common/Latin1.h"
#include "common/MessageBoxes.h"
#include "util/Messages.h"

#include <QComboBox>
#include <QDateTime>
#include <QPushButton>

namespace krn::gui {

namespace {

void setText(FormEdit& edit, const QString& text) {
    if (edit.text() != text) {
        edit.setTextFromProgram(text);
    }
}

} // namespace

void FormValues::setDateTimeNow() {
    const QDateTime now = QDateTime::currentDateTime();
    const auto twoDigits = [](int value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    dateTime = {twoDigits(now.date().day()), twoDigits(now.date().month()),
                QStringLiteral("%1").arg(now.date().year(), 4, 10, QLatin1Char('0')),
                twoDigits(now.time().hour()), twoDigits(now.time().minute())};
}

FormDataExchange::FormDataExchange(const FormControls& controls, MessageBoxes& messages,
                                   QWidget& owner)
    : m_controls(controls)
    , m_messages(messages)
    , m_owner(owner) {}

void FormDataExchange::WriteControls(const FormValues& values) {
    const bool outer = !m_writing;
    m_writing = true;
    m_controls.connect->setChecked(values.connected != 0);
    for (std::size_t i = 0; i < m_controls.settings.size(); ++i) {
        setText(*m_controls.settings.at(i), fromBytes(values.fields.texts.at(i)));
    }
    for (std::size_t i = 0; i < m_controls.dateTime.size(); ++i) {
        setText(*m_controls.dateTime.at(i), values.dateTime.at(i));
    }
    const int rows = m_controls.fiscalMemoryType->count();
    const int row = values.fields.FiscalMemoryType;
    m_controls.fiscalMemoryType->setCurrentIndex(row >= 0 && row < rows ? row : -1);
    if (outer) {
        m_writing = false;
    }
}

bool FormDataExchange::ReadControls(FormValues& values) {
    values.connected = m_controls.connect->isChecked() ? 1 : 0;
    for (std::size_t i = 0; i < m_controls.settings.size(); ++i) {
        if (!readText(*m_controls.settings.at(i), values.fields.texts.at(i))) {
            return false;
        }
    }
    for (std::size_t i = 0; i < m_controls.dateTime.size(); ++i) {
        std::string text;
        const bool passed = readText(*m_controls.dateTime.at(i), text);
        values.dateTime.at(i) = fromBytes(text);
        if (!passed) {
            return false;
        }
    }
    values.fields.FiscalMemoryType = m_controls.fiscalMemoryType->currentIndex();
    return true;
}

bool FormDataExchange::readText(FormEdit& edit, std::string& member) {
    member = toBytes(edit.text());
    if (edit.limit() == 0 || edit.text().size() <= edit.limit()) {
        return true;
    }
    // Timer 1 and the change handlers keep calling while the message is open; one is enough.
    if (!m_limitMessageOpen) {
        m_limitMessageOpen = true;
        m_messages.show(&m_owner, fromBytes(messages::kTooManyCharacters).arg(edit.limit()),
                        MessageBoxes::Icon::Exclamation);
        m_limitMessageOpen = false;
    }
    edit.setFocus();
    edit.selectAll();
    return false;
}

} // namespace krn::gui
