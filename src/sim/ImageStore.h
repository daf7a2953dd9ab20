#pragma once

#include "protocol/ConfigImage.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace krn::sim {

/// The device's configuration image, in memory or kept in a file so that what a host writes
/// survives a restart of the device.
class ImageStore {
public:
    /// An image of the default settings, in memory only.
    ImageStore();

    /// The image in `file`: read when the file exists, else made of the default settings and
    /// written. Throws std::runtime_error when the file cannot be read or written, or does not
    /// hold exactly one image.
    explicit ImageStore(std::filesystem::path file);

    [[nodiscard]] const image::Image& image() const { return m_image; }

    /// Takes a payload that a host wrote: stores it with a fresh checksum and writes the file.
    /// The reason when the file could not be written (the image in memory is updated anyway).
    [[nodiscard]] std::optional<std::string>
    storePayload(std::span<const std::uint8_t, image::kPayloadSize> payload);

private:
    [[nodiscard]] std::optional<std::string> save() const;

    image::Image m_image{};
    std::filesystem::path m_file;
};

} // namespace krn::sim
