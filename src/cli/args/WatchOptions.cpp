/*
 * Binds the three watch options of a device command to the fields of a WatchArguments. That object
 * must outlive the parse, since CLI11 writes the values into it.
 */
#include "args/WatchOptions.h"

namespace krn::cli {

void addWatchOptions(CLI::App& command, WatchArguments& args) {
    command
        .add_option("--trace", args.trace,
                    "Record every byte of the line, with times and the protocol's steps, in "
                    "FILE ('-' for standard error); with several ports one file each, named "
                    "after the port")
        ->type_name("FILE");
    command.add_flag("--trace-full", args.traceFull,
                     "Show every byte of a block in the trace, not its first and last lines");
    command.add_flag("--verbose", args.verbose, "Tell each step of the protocol as it starts");
}

} // namespace krn::cli
