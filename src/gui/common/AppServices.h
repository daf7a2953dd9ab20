#pragma once

#include "Version.h"
#include "app/HelpFile.h"
#include "app/TraceSwitch.h"
#include "protocol/ProtocolTimings.h"
#include "serial/PortList.h"

#include <QDesktopServices>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>

namespace krn::gui {

class FileDialogs;
class MessageBoxes;

/// What the window asks of the world beyond its widgets. The program passes the real ones; the
/// widget tests pass recorders, scripted answers, a fixed port list and shortened time-outs.
struct AppServices {
    MessageBoxes& messages;
    FileDialogs& fileDialogs;
    ProtocolTimings timings{};
    /// Watches every connection's line: the trace that --trace or the Trace menu starts.
    std::shared_ptr<TraceSwitch> trace =
        std::make_shared<TraceSwitch>(std::string("krn570config ") + kVersion);
    PortLister ports = systemPorts;
    /// The manual that Help opens, and how it is opened (the system's browser).
    QString helpFile = installedHelpFile();
    std::function<bool(const QUrl&)> openUrl = &QDesktopServices::openUrl;
};

} // namespace krn::gui
