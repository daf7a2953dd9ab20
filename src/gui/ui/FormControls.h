#pragma once

#include "settings/ConfigFields.h"

#include <array>

class QComboBox;
class QProgressBar;
class QPushButton;

namespace krn::gui {

class FormEdit;

/// The controls of the main form, created and owned (as Qt children) by the form widget.
/// Every control's object name is its id ("1003", "1008", ...).
struct FormControls {
    QPushButton* connect = nullptr; // 1003, a check box drawn as a push button
    /// The settings edits by settings position (ConfigFields order), hidden 1011/1012 included.
    std::array<FormEdit*, kTextFieldCount> settings{};
    /// Day, month, year, hour, minute: 1025..1029.
    std::array<FormEdit*, 5> dateTime{};
    QComboBox* fiscalMemoryType = nullptr; // 1032
    QPushButton* read = nullptr;           // 1005
    QPushButton* write = nullptr;          // 1019
    QPushButton* signalQuality = nullptr;  // 1022
    QPushButton* getFirmware = nullptr;    // 1035
    QProgressBar* progress = nullptr;      // 1031

    [[nodiscard]] FormEdit* setting(Field field) const {
        return settings.at(static_cast<std::size_t>(field));
    }
    /// The four buttons of the device operations, in the order they are enabled and disabled.
    [[nodiscard]] std::array<QPushButton*, 4> deviceButtons() const {
        return {read, write, getFirmware, signalQuality};
    }
};

} // namespace krn::gui
