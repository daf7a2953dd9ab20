/*
 * Predicts what a device gives back after a write and names the fields that differ between two
 * sets of settings.
 */
#include "device/StoredSettings.h"

#include "protocol/ConfigImage.h"

namespace krn::cli {

ConfigFields asStoredByDevice(const ConfigFields& fields) {
    // Encoding then decoding applies the image's own cuts and clamps, so the prediction follows
    // the image code exactly.
    const image::Image stored = image::encodeImage(fields);
    return image::decode(stored);
}

std::string differingFields(const ConfigFields& expected, const ConfigFields& actual) {
    std::string names;
    for (int i = 0; i < kFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        // FiscalMemoryType is compared by value; every other field is compared by its text.
        const bool same = field == Field::FiscalMemoryType
                              ? expected.FiscalMemoryType == actual.FiscalMemoryType
                              : expected.text(field) == actual.text(field);
        if (!same) {
            // Names are joined with ", " in field order.
            names += (names.empty() ? "" : ", ") + std::string(fieldName(field));
        }
    }
    return names;
}

} // namespace krn::cli
