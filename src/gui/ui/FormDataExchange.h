#pragma once

#include "FormControls.h"

#include <QString>
#include <array>

class QWidget;

namespace krn::gui {

class FormEdit;
class MessageBoxes;

/// The form's own copy of what its controls show.
struct FormValues {
    int connected = 0; // check state of 1003
    ConfigFields fields = ConfigFields::defaults();
    std::array<QString, 5> dateTime; // day, month, year, hour, minute: display texts only

    /// Fills the date and time texts from the PC's local clock.
    void setDateTimeNow();
};

/// Moves values between the form's members and its controls, in one fixed order: CONNECT, the
/// thirteen settings texts by settings position, date and time, the fiscal memory type.
class FormDataExchange {
public:
    FormDataExchange(const FormControls& controls, MessageBoxes& messages, QWidget& owner);

    /// Members to controls. A text is set only where it differs from what the control shows.
    void WriteControls(const FormValues& values);

    /// Controls to members. Stops at the first text over its limit, tells the operator (unless
    /// that message is already open), focuses and selects that field and returns false; the
    /// members after it keep their values.
    bool ReadControls(FormValues& values);

    /// True while WriteControls runs: change notifications then come from the program.
    [[nodiscard]] bool writing() const { return m_writing; }

private:
    bool readText(FormEdit& edit, std::string& member);

    const FormControls& m_controls;
    MessageBoxes& m_messages;
    QWidget& m_owner;
    bool m_writing = false;
    bool m_limitMessageOpen = false;
};

} // namespace krn::gui
