/*
 * Holds the emulated device's configuration image, which starts from the default settings. The
 * image can be made in memory only, or taken from a file that must hold exactly one image. When
 * that file is missing, it is created from the defaults. storePayload() puts a payload a host
 * wrote into the image, puts a fresh byte sum into its first four bytes, and writes the file
 * again.
 */
#include "ImageStore.h"

#include "settings/ConfigFields.h"
#include "util/AtomicFile.h"
#include "util/Descriptor.h"
#include "util/FileType.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace krn::sim {

// With no file, save() returns at once, so writes live only in memory.
ImageStore::ImageStore()
    : m_image(image::encodeImage(ConfigFields::defaults())) {}

namespace {

std::runtime_error cannotRead(const std::filesystem::path& file, const std::string& why) {
    return std::runtime_error("cannot read " + file.string() + ": " + why);
}

} // namespace

ImageStore::ImageStore(std::filesystem::path file)
    : m_image(image::encodeImage(ConfigFields::defaults()))
    , m_file(std::move(file)) {
    // Non-blocking: a FIFO without a writer would hold the device before its terminal exists.
    const Descriptor in{::open(m_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    // A missing file is written from the defaults, so the next start reads it back; any other open
    // failure is reported below.
    if (in.get() < 0 && errno == ENOENT) {
        if (const auto reason = save()) {
            throw std::runtime_error(*reason);
        }
        return;
    }
    struct stat node {};
    if (in.get() < 0 || ::fstat(in.get(), &node) != 0) {
        throw cannotRead(m_file, std::strerror(errno));
    }
    // Type and size before a single byte is read: a huge file is refused, not loaded.
    if (!S_ISREG(node.st_mode)) {
        throw cannotRead(m_file, std::string(fileTypeName(node.st_mode)) + ", not an image file");
    }
    // The exact-size check means the loop below reads at most one image and ends only when it has
    // all of it.
    if (node.st_size != static_cast<off_t>(image::kImageSize)) {
        throw std::runtime_error(m_file.string() + " holds " + std::to_string(node.st_size) +
                                 " bytes, not a " + std::to_string(image::kImageSize) +
                                 "-byte image");
    }
    std::size_t got = 0;
    while (got < m_image.size()) {
        const ssize_t n = ::read(in.get(), m_image.data() + got, m_image.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes before the image is full means the file shrank after fstat.
        if (n <= 0) {
            throw cannotRead(m_file, n < 0 ? std::strerror(errno) : "it became shorter");
        }
        got += static_cast<std::size_t>(n);
    }
}

std::optional<std::string>
ImageStore::storePayload(std::span<const std::uint8_t, image::kPayloadSize> payload) {
    // The memory image changes before save(), so when the write fails it still holds the payload.
    std::copy(payload.begin(), payload.end(), m_image.begin() + image::kPayloadOffset);
    const std::uint32_t sum = image::byteSum(payload);
    // Big-endian: a sum of 0x00012345 becomes the bytes 00 01 23 45 at offsets 0 to 3.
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
    // The reason is the system's text for the error number the write reported.
    return "cannot write " + m_file.string() + ": " + std::strerror(outcome.error);
}

} // namespace krn::sim
