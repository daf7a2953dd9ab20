/*
 * Copies the form's values into its controls and back, in the same order both ways, with settings
 * bytes passing through the Latin-1 conversion. A flag marks the span of WriteControls, so that
 * change handlers can tell the program's own edits from the operator's.
 */
#include "FormDataExchange.h"

#include "FormEdit.h"
#include "common/Latin1.h"

#include <QComboBox>
#include <QDateTime>
#include <QPushButton>

namespace krn::gui {

namespace {

// A control that already shows the text is left untouched, so its edit state is not reset for
// nothing.
void setText(FormEdit& edit, const QString& text) {
    if (edit.text() != text) {
        edit.setTextFromProgram(text);
    }
}

} // namespace

void FormValues::setDateTimeNow() {
    const QDateTime now = QDateTime::currentDateTime();
    const auto twoDigits = [](int value) {
        // Pads to two digits: 7 becomes "07". The year is padded to four.
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    dateTime = {twoDigits(now.date().day()), twoDigits(now.date().month()),
                QStringLiteral("%1").arg(now.date().year(), 4, 10, QLatin1Char('0')),
                twoDigits(now.time().hour()), twoDigits(now.time().minute())};
}

FormDataExchange::FormDataExchange(const FormControls& controls)
    : m_controls(controls) {}

void FormDataExchange::WriteControls(const FormValues& values) {
    // Only the outermost call clears the flag: a nested WriteControls run from a change handler
    // leaves writing() true until the first call ends.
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
    // An index outside the list's rows selects nothing (-1): with 5 rows, a stored 7 shows an
    // empty list.
    m_controls.fiscalMemoryType->setCurrentIndex(row >= 0 && row < rows ? row : -1);
    if (outer) {
        m_writing = false;
    }
}

void FormDataExchange::ReadControls(FormValues& values) {
    values.connected = m_controls.connect->isChecked() ? 1 : 0;
    for (std::size_t i = 0; i < m_controls.settings.size(); ++i) {
        values.fields.texts.at(i) = toBytes(m_controls.settings.at(i)->text());
    }
    for (std::size_t i = 0; i < m_controls.dateTime.size(); ++i) {
        values.dateTime.at(i) = m_controls.dateTime.at(i)->text();
    }
    // An empty selection reads back as -1.
    values.fields.FiscalMemoryType = m_controls.fiscalMemoryType->currentIndex();
}

} // namespace krn::gui
