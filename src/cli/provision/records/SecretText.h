#pragma once

#include "settings/ConfigFields.h"

#include <string>

namespace krn::cli {

/// How records show the fields that only a device may know (the SIM PIN and the passwords):
/// all but the last character masked, unless the operator asked for them whole. The log and the
/// ledger are read by more people than the PINs are meant for, and the last character is enough
/// to tell two SIMs apart.
class SecretText {
public:
    [[nodiscard]] static bool isSecret(Field field);
    /// `value` of `field` as a record shows it.
    [[nodiscard]] static std::string shown(Field field, std::string value, bool showSecrets);
};

} // namespace krn::cli
