#pragma once

#include <QString>
#include <QStringList>

namespace krn::gui {

/// The configurator's command line: --help, --version, the trace of the serial line and the
/// settings file to open, if any.
///
/// main() reads it twice. First over the raw arguments, before any QApplication exists, so that
/// --help and --version answer on a terminal without a display; Qt's own options (-platform,
/// -style, ...) are unknown to it then and ignored. Then over QApplication::arguments(), from
/// which Qt has taken its options, for the file and for the errors.
class CommandLine {
public:
    enum class Request {
        Run,     ///< show the window, with `file` when it is not empty
        Help,    ///< print `text` (the help) and end
        Version, ///< print `text` (name and version) and end
        Error,   ///< print `text` (what is wrong) on standard error and end with exit code 2
    };

    /// Reads the arguments, the program's name first. --help and --version win over any error.
    [[nodiscard]] static CommandLine parse(const QStringList& arguments);

    /// The arguments of main() as text, for the first reading.
    [[nodiscard]] static QStringList fromMain(int argc, const char* const* argv);

    Request request = Request::Run;
    QString file;
    QString text;
    QString trace;          ///< the trace file, "-" for standard error; empty for none
    bool traceFull = false; ///< every byte of a block in the trace
};

} // namespace krn::gui
