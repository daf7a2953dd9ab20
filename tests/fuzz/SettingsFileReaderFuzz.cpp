// Any byte string as a settings file: the reader must neither crash, read out of bounds, nor
// allocate for a length that the input cannot hold (run-fuzz sets a small -malloc_limit_mb).
// Read from memory and read from a file descriptor, it gives the same result; what it accepts
// survives a store and a second load unchanged.
#include "settings/SettingsFile.h"
#include "util/FileInputBuffer.h"

#include <cstdlib>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool same(const krn::SettingsRecord& a, const krn::SettingsRecord& b) {
    return a.FileMagic == b.FileMagic && a.fields == b.fields;
}

/// The same load through the descriptor-backed buffer that opening a file uses.
krn::LoadStatus loadThroughDescriptor(const std::uint8_t* data, std::size_t size,
                                      krn::SettingsRecord& record) {
    static const int fd = ::memfd_create("settings", MFD_CLOEXEC);
    check(fd >= 0 && ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0);
    check(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
    check(::lseek(fd, 0, SEEK_SET) == 0);
    krn::FileInputBuffer buffer{fd};
    std::istream in{&buffer};
    return krn::LoadSettings(in, record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    krn::SettingsRecord record;
    const krn::LoadStatus status = krn::LoadSettings(in, record);

    krn::SettingsRecord fromFile;
    check(loadThroughDescriptor(data, size, fromFile) == status && same(fromFile, record));
    if (status != krn::LoadStatus::Ok) {
        return 0;
    }
    std::ostringstream out;
    krn::SettingsRecord stored = record;
    krn::StoreSettings(out, stored);
    std::istringstream again(out.str());
    krn::SettingsRecord reloaded;
    check(krn::LoadSettings(again, reloaded) == krn::LoadStatus::Ok && same(reloaded, record));
    return 0;
}
