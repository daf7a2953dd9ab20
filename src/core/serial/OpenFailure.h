#pragma once

#include "util/Messages.h"

#include <string>
#include <string_view>

namespace krn {

/// Why a port could not be opened. CannotOpen is "Unable to open comm port!" (absent, held by
/// another program, no permission); SettingsRefused is "Open Comm Port: UNSUCCESS" (the driver
/// would not report or take the line settings, or the speed index is outside the table).
/// `reason` is the operating system's explanation, for a person who needs it.
struct OpenFailure {
    enum class Kind { None, CannotOpen, SettingsRefused };
    Kind kind = Kind::None;
    std::string reason;

    /// The operator's text for the kind; empty for None.
    [[nodiscard]] std::string_view message() const {
        switch (kind) {
        case Kind::CannotOpen:
            return messages::kUnableToOpenPort;
        case Kind::SettingsRefused:
            return messages::kOpenUnsuccess;
        case Kind::None:
            break;
        }
        return {};
    }
};

} // namespace krn
