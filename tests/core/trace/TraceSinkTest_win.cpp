#include "TemporaryDirectory.h"
#include "trace/TraceSink.h"
#include "util/Utf8Path.h"

#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace krn {
namespace {

// An existing trace is replaced, not cut short: whoever holds the old file (here a second name
// of it) keeps its text, and the new text is in a new file.
TEST(TraceSinkOnWindows, ReplacesAnExistingFile) {
    test::TemporaryDirectory dir;
    const auto trace = dir / "trace.txt";
    const auto kept = dir / "kept.txt";
    test::writeFileBytes(trace, "the last run's trace\n");
    ASSERT_TRUE(CreateHardLinkW(kept.c_str(), trace.c_str(), nullptr));
    std::string error;
    {
        const auto sink = TraceSink::open(trace.string(), error);
        ASSERT_NE(sink, nullptr) << error;
        sink->write("this run\n");
        EXPECT_TRUE(sink->waitWritten());
    }
    EXPECT_EQ(test::readFileBytes(trace), "this run\n");
    EXPECT_EQ(test::readFileBytes(kept), "the last run's trace\n");
}

// A named pipe whose reader takes nothing holds the close up for the grace at most: the write
// that waits on it is cancelled, and the trace says why it is incomplete.
TEST(TraceSinkOnWindows, CloseIsBoundedWhenNobodyReads) {
    const std::string name = "\\\\.\\pipe\\krn-trace-test-" + std::to_string(GetCurrentProcessId());
    const HANDLE pipe =
        CreateNamedPipeW(std::wstring(name.begin(), name.end()).c_str(), PIPE_ACCESS_INBOUND,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    std::string error;
    {
        const auto sink = TraceSink::open(name, error);
        ASSERT_NE(sink, nullptr) << error;
        sink->write(std::string(256 * 1024, 'x')); // far more than the pipe holds
        EXPECT_FALSE(sink->waitWritten());
    } // returns: the close gave up on the reader
    CloseHandle(pipe);
}

} // namespace
} // namespace krn
