#pragma once

#include "FormControls.h"

#include <QString>
#include <array>

namespace krn::gui {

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
/// Texts pass whole both ways, also one longer than its field's input limit (which only a file
/// or the device can bring): what the device cannot keep is DeviceLimits' to name.
class FormDataExchange {
public:
    explicit FormDataExchange(const FormControls& controls);

    /// Members to controls. A text is set only where it differs from what the control shows.
    void WriteControls(const FormValues& values);

    /// Controls to members.
    void ReadControls(FormValues& values);

    /// True while WriteControls runs: change notifications then come from the program.
    [[nodiscard]] bool writing() const { return m_writing; }

private:
    const FormControls& m_controls;
    bool m_writing = false;
};

} // namespace krn::gui
