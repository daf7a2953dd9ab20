#include "provision/ledger/Claimant.h"

#include "util/ProcessState.h"
#include "util/Utf16_win.h"

#include <windows.h>

namespace krn::cli {

Claimant Claimant::thisProcess(std::string port, std::string byId) {
    wchar_t host[256] = {};
    DWORD size = 255;
    const std::string name =
        GetComputerNameExW(ComputerNameDnsHostname, host, &size) ? win32::toUtf8({host, size}) : "";
    return {name, currentProcessId(), std::move(port), std::move(byId), runId(), {}, {}};
}

// Windows: the process's id alone tells it (until the system reuses it).
std::string Claimant::processStarted(std::int64_t) {
    return {};
}

} // namespace krn::cli
