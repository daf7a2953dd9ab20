#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace krn {

/// The fourteen settings in settings order: the order of the settings file, the document and the
/// form. The device image keeps them in another order (see ConfigImage).
enum class Field : int {
    ApnPassword,
    ApnServer,
    ApnUserId,
    PdpContext,
    FtpGetPath,
    FtpPutPath,
    FtpPassword,
    FtpServer,
    FtpType,
    FtpUserName,
    IspPassword,
    IspUserId,
    SimPin,
    FiscalMemoryType,
};

inline constexpr int kTextFieldCount = 13;
inline constexpr int kFieldCount = 14;

/// The rows of the "Fiscal memory type" list; the record keeps the row index.
inline constexpr std::array<std::string_view, 5> kFiscalMemoryTypes{
    "TQ14", "TQ7300", "TQ730", "ZR880(19200)", "ZR880(9600)"};

/// The settings record: thirteen byte-string texts and the fiscal memory type index.
/// Texts are bytes of the device's single-byte character set, never re-encoded in the core.
/// A default-constructed record is empty (all texts empty, index 0); defaults() gives the values
/// of a new document.
struct ConfigFields {
    std::array<std::string, kTextFieldCount> texts{};
    std::int32_t FiscalMemoryType = 0;

    /// The values of a new document.
    [[nodiscard]] static ConfigFields defaults();

    /// The text at a settings position; `field` must not be Field::FiscalMemoryType.
    [[nodiscard]] std::string& text(Field field);
    [[nodiscard]] const std::string& text(Field field) const;

    bool operator==(const ConfigFields&) const = default;
};

/// The field's name as written in the code, the command line and JSON ("ApnPassword", ...).
[[nodiscard]] std::string_view fieldName(Field field);

/// The field with that exact name, if any.
[[nodiscard]] std::optional<Field> fieldByName(std::string_view name);

} // namespace krn
