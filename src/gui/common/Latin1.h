#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace krn::gui {

// The settings texts are bytes of the device's single-byte character set. Latin-1 maps every byte
// to one character and back, so nothing is lost on the way through a widget and a limit of N
// characters is a limit of N bytes. A character outside Latin-1 becomes '?'.

[[nodiscard]] inline QString fromBytes(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

[[nodiscard]] inline std::string toBytes(const QString& text) {
    return text.toLatin1().toStdString();
}

} // namespace krn::gui
