/*
 * Builds a QCommandLineParser with help, version, trace and trace-full options and at most one
 * settings file, then folds the parse into a single CommandLine whose request says whether to
 * print help, print the version, report an error or run. fromMain only turns argv into text for
 * the first reading.
 */
#include "CommandLine.h"

#include "Version.h"

#include <QCommandLineParser>

namespace krn::gui {

namespace {

const QString kProgram = QStringLiteral("krn570config");

/// The parser's help, its first line naming the program as users type it: the parser would
/// name it after the path it was started by, or not at all before a QApplication exists.
QString helpText(const QCommandLineParser& parser) {
    // Everything from the first newline on is kept, so only the parser's own usage line is
    // replaced.
    QString text = parser.helpText();
    const qsizetype firstLineEnd = text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: %1 [options] [file]").arg(kProgram) + text.mid(firstLineEnd);
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    QCommandLineParser parser;
    // With this mode "-trace x" is read as "--trace x", not as the single-letter options t, r, a,
    // c and e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("The configurator of the KRN570 terminal device: connect to it on a serial "
                       "port, read, edit and write its communication settings, keep them in "
                       "settings files (*.krn), watch its GSM signal, save its memory block."));
    // Not addHelpOption(): its --help-all would promise Qt's options, which only a running
    // QApplication can list.
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
        QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Record every byte of the serial line, with times and the protocol's "
                       "steps, in <file> ('-' for standard error)."),
        QStringLiteral("file"));
    parser.addOption(trace);
    const QCommandLineOption traceFull(
        QStringLiteral("trace-full"),
        QStringLiteral("Show every byte of a block in the trace, not its first and last lines."));
    parser.addOption(traceFull);
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A settings file (*.krn) to open."),
                                 QStringLiteral("[file]"));
    // parse() only reports failure through its result and errorText(), so the process is never
    // ended here. An unknown option or a --trace without a value makes it false.
    const bool parsed = parser.parse(arguments);

    CommandLine line;
    // Help is tested before version, and both before the parse result, so "--help --bogus" still
    // yields Help and never Error.
    if (parser.isSet(help)) {
        line.request = Request::Help;
        line.text = helpText(parser);
    } else if (parser.isSet(version)) {
        line.request = Request::Version;
        line.text = QStringLiteral("%1 %2\n").arg(kProgram, QString::fromLatin1(kVersion));
    } else if (!parsed || parser.positionalArguments().size() > 1) {
        line.request = Request::Error;
        const QString reason =
            parsed ? QStringLiteral("Only one settings file can be opened at a time.")
                   : parser.errorText();
        // arg(kProgram, reason) fills both %1 places with the program name and %2 with the reason.
        line.text =
            QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(kProgram, reason);
    } else {
        if (!parser.positionalArguments().isEmpty()) {
            line.file = parser.positionalArguments().constFirst();
        }
        // This is empty when --trace was not given, which means no trace.
        line.trace = parser.value(trace);
        line.traceFull = parser.isSet(traceFull);
    }
    return line;
}

QStringList CommandLine::fromMain(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        // Arguments are decoded in the locale's 8-bit encoding, as the system hands them to
        // main().
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

} // namespace krn::gui
