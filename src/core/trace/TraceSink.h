#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace krn {

/// Where a trace goes: a file of its own, a FIFO that another program reads, or standard error.
/// The text is written by a thread of the sink's own, never by the thread that moves the bytes
/// on the line: a reader that is slow or does not read at all must not hold up the device. What
/// waits to be written is bounded (kQueueLimit); when the reader cannot keep up, the trace is
/// cut: what came after is left out, and the trace ends with a line that says so. A program
/// killed in the middle leaves everything written so far.
class TraceSink {
public:
    /// The most text that may wait for a slow reader before the trace is cut.
    static constexpr std::size_t kQueueLimit = 1024 * 1024;
    /// How long the destructor lets a slow reader take what still waits.
    static constexpr std::chrono::milliseconds kCloseGrace{1000};

    /// Opens `path`; "-" means standard error. A file there is replaced by a new private one (a
    /// trace holds the device's settings, whatever secrets they carry: see PrivateFile.h),
    /// never written over in place with the rights it had; a new file is private too. A FIFO
    /// or a named pipe is written to as it is; one without a reader, or any path that cannot be
    /// opened, gives null, with `error` told why.
    [[nodiscard]] static std::unique_ptr<TraceSink> open(const std::string& path,
                                                         std::string& error);
    /// Lets the writer finish within kCloseGrace, then closes; a reader that takes nothing
    /// holds it up no longer than that.
    ~TraceSink();
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    /// Queues all of `text`; after the trace has been cut or a write failed, nothing.
    void write(std::string_view text);
    /// Waits until the text queued so far has been written, or the trace was cut, or for
    /// kCloseGrace at most; true when nothing is left to write.
    bool waitWritten();
    /// Empty while every line reached the trace; otherwise why one did not.
    [[nodiscard]] std::string error() const;
    /// "standard error", or the file's path.
    [[nodiscard]] const std::string& name() const { return m_name; }

private:
    /// The stream, and how a close reaches a writer that waits on it (TraceSink_posix.cpp,
    /// TraceSink_win.cpp).
    struct Platform;

    TraceSink(std::unique_ptr<Platform> platform, std::string name);
    /// Starts the writer; without a thread for it the trace is cut at once.
    void startWriter();

    /// Tells the writer to finish within kCloseGrace.
    void beginClose();
    void run();
    /// Writes `text` whole; false when the stream failed or the sink closes and its grace ran
    /// out first.
    [[nodiscard]] bool writeOut(std::string_view text);
    /// While the sink closes, how much of its grace is left (zero once it ran out, and the
    /// error then says so); nothing while it does not close.
    [[nodiscard]] std::optional<std::chrono::milliseconds> graceLeft();
    void fail(std::string why);

    std::unique_ptr<Platform> m_platform;
    std::string m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_queued;      // guarded by m_mutex
    bool m_writing = false;    // guarded by m_mutex: the writer holds text it took
    std::size_t m_leftOut = 0; // guarded by m_mutex: bytes not queued since the cut
    bool m_cut = false;        // guarded by m_mutex: nothing more is queued
    bool m_overflowed = false; // guarded by m_mutex: cut because the reader fell behind
    bool m_closing = false;    // guarded by m_mutex
    std::string m_error;       // guarded by m_mutex
    std::chrono::steady_clock::time_point m_closeBy; // guarded by m_mutex, once closing
    std::thread m_writer;
};

} // namespace krn
