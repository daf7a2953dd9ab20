#include "ImageStore.h"

#include "settings/ConfigFields.h"
#include "util/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace krn::sim {

ImageStore::ImageStore()
    : m_image(image::encodeImage(ConfigFields::defaults())) {}

ImageStore::ImageStore(std::filesystem::path file)
    : m_image(image::encodeImage(ConfigFields::defaults()))
    , m_file(std::move(file)) {
    std::error_code error;
    if (!std::filesystem::exists(m_file, error)) {
        if (const auto reason = save()) {
            throw std::runtime_error(*reason);
        }
        return;
    }
    std::ifstream in(m_file, std::ios::binary);
    if (!std::filesystem::is_regular_file(m_file, error)) {
        throw std::runtime_error("cannot read " + m_file.string() + ": not a file");
    }
    if (!in.is_open()) {
        throw std::runtime_error("cannot read " + m_file.string() + ": " + std::strerror(errno));
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    if (bytes.size() != image::kImageSize) {
        throw std::runtime_error(m_file.string() + " holds " + std::to_string(bytes.size()) +
                                 " bytes, not a " + std::to_string(image::kImageSize) +
                                 "-byte image");
    }
    std::memcpy(m_image.data(), bytes.data(), m_image.size());
}

std::optional<std::string>
ImageStore::storePayload(std::span<const std::uint8_t, image::kPayloadSize> payload) {
    std::copy(payload.begin(), payload.end(), m_image.begin() + image::kPayloadOffset);
    const std::uint32_t sum = image::byteSum(payload);
    for (int i = 0; i < 4; ++i) {
        m_image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sum >> (24 - 8 * i));
    }
    return save();
}

std::optional<std::string> ImageStore::save() const {
    if (m_file.empty()) {
        return std::nullopt;
    }
    const WriteOutcome outcome = writeFileAtomically(m_file, m_image);
    if (outcome.ok()) {
        return std::nullopt;
    }
    return "cannot write " + m_file.string() + ": " + std::strerror(outcome.error);
}

} // namespace krn::sim
