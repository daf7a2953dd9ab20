/*
 * Decides which fields are secret and masks them for records, unless showSecrets asks for them
 * whole.
 */
#include "provision/records/SecretText.h"

namespace krn::cli {

bool SecretText::isSecret(Field field) {
    return field == Field::SimPin || field == Field::ApnPassword || field == Field::FtpPassword ||
           field == Field::IspPassword;
}

std::string SecretText::shown(Field field, std::string value, bool showSecrets) {
    if (!isSecret(field) || showSecrets) {
        return value;
    }
    // The loop stops before the last character, so "1234" becomes "***4", and an empty or
    // one-character value is shown as it is.
    for (std::size_t i = 0; i + 1 < value.size(); ++i) {
        value[i] = '*';
    }
    return value;
}

} // namespace krn::cli
