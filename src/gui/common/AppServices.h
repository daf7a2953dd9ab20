#pragma once

#include "protocol/ProtocolTimings.h"
#include "serial/LineObserver.h"
#include "serial/PortList.h"

#include <memory>

namespace krn::gui {

class FileDialogs;
class MessageBoxes;

/// What the window asks of the world beyond its widgets. The program passes the real ones; the
/// widget tests pass recorders, scripted answers, a fixed port list and shortened time-outs.
struct AppServices {
    MessageBoxes& messages;
    FileDialogs& fileDialogs;
    ProtocolTimings timings{};
    /// Watches every connection's line (the trace of --trace); null for none.
    std::shared_ptr<LineObserver> trace{};
    PortLister ports = systemPortNames;
};

} // namespace krn::gui
