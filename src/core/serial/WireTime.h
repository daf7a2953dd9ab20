#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace krn::line {

/// What a line at a given rate can and cannot do in time: how long bytes take on the wire, and
/// the waits that follow from it. The protocol's own time-outs were chosen for the faster rates;
/// every wait for bytes is at least the time those bytes need on the wire plus a margin, so that
/// a healthy line at 2400 bit/s meets them too. Rate 0 means a line without a rate (the time is
/// zero).

/// The read time-out that an open sets, until the protocol sets its own: long enough for a
/// device that is still waking up to answer the first byte.
inline constexpr std::chrono::milliseconds kOpenReadTimeout{3000};

/// Start bit, eight data bits, stop bit.
inline constexpr std::int64_t kBitsPerByte = 10;

/// What is added to the wire time of bytes that a read waits for: a USB adapter hands what it
/// received to the host only every few milliseconds, and the scheduler adds its own delay.
inline constexpr std::chrono::milliseconds kReadMargin{25};

/// The most that a driver or an adapter keeps queued without our seeing it move: a write makes
/// no visible progress while a whole buffer of this size goes out.
inline constexpr std::size_t kHiddenQueue = 4096;

/// The least time without progress that counts a write as stuck, whatever the rate.
inline constexpr std::chrono::milliseconds kMinStall{2000};

/// The wire time of `count` bytes at `rate` bit/s.
[[nodiscard]] constexpr std::chrono::nanoseconds wireTime(std::size_t count, std::int32_t rate) {
    if (rate <= 0) {
        return std::chrono::nanoseconds::zero();
    }
    return std::chrono::nanoseconds(static_cast<std::int64_t>(count) * kBitsPerByte *
                                    1'000'000'000 / rate);
}

/// How long a read of `count` bytes may wait: the time-out asked for, or the bytes' wire time
/// plus kReadMargin when that is longer.
[[nodiscard]] constexpr std::chrono::milliseconds readWait(std::chrono::milliseconds timeout,
                                                           std::size_t count, std::int32_t rate) {
    if (rate <= 0) {
        return timeout;
    }
    const auto needed =
        std::chrono::ceil<std::chrono::milliseconds>(wireTime(count, rate)) + kReadMargin;
    return needed > timeout ? needed : timeout;
}

/// How long a write may make no progress before the line counts as stuck: the time that a
/// queue we cannot see into takes to leave, and kMinStall on top.
[[nodiscard]] constexpr std::chrono::milliseconds writeStall(std::int32_t rate) {
    return std::chrono::ceil<std::chrono::milliseconds>(wireTime(kHiddenQueue, rate)) + kMinStall;
}

/// The size of one piece of a write: about 50 ms of the line, so that a cancel between pieces
/// is heard at once, and never less than a marker's 16 bytes.
[[nodiscard]] constexpr std::size_t writePiece(std::int32_t rate) {
    constexpr std::size_t kLeast = 16;
    const auto perSecond = static_cast<std::size_t>(rate > 0 ? rate / kBitsPerByte : 0);
    const std::size_t piece = perSecond / 20;
    return piece > kLeast ? piece : kLeast;
}

/// A read that has found bytes waiting and wants more lets this many byte times gather before
/// it takes them: one wake-up then carries a handful of bytes, not one, and what it waits costs
/// nothing against the wire time that those bytes need anyway.
inline constexpr std::size_t kGatherBytes = 32;

/// The longest that a read lets bytes gather, whatever the rate: the wait stretches the
/// silence that a read can tell apart (a byte time-out counts from the end of the gathering),
/// so it stays small beside the protocol's shortest byte time-out (50 ms).
inline constexpr std::chrono::milliseconds kGatherLimit{10};

/// How long a read that has found bytes waiting lets more gather before it takes them, when it
/// wants `wanted` bytes in all: the wire time of the bytes still wanted, up to kGatherBytes and
/// kGatherLimit. Zero for a read of one byte, or on a line without a rate.
[[nodiscard]] constexpr std::chrono::nanoseconds gatherWait(std::size_t wanted, std::int32_t rate) {
    if (wanted <= 1 || rate <= 0) {
        return std::chrono::nanoseconds::zero();
    }
    const std::size_t more = wanted - 1 < kGatherBytes ? wanted - 1 : kGatherBytes;
    const auto wait = wireTime(more, rate);
    return wait < kGatherLimit ? wait : std::chrono::nanoseconds(kGatherLimit);
}

/// How long a wait for a quiet line may last when the device may still send `owed` bytes: their
/// wire time, and the silence that ends the wait on top. A device that is still sending after
/// that sends something else than the rest of its answer; the next exchange then finds out.
[[nodiscard]] constexpr std::chrono::milliseconds quietBound(std::size_t owed, std::int32_t rate,
                                                             std::chrono::milliseconds silence) {
    return std::chrono::ceil<std::chrono::milliseconds>(wireTime(owed, rate)) + kReadMargin +
           silence;
}

} // namespace krn::line
