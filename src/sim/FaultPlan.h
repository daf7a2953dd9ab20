#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace krn::sim {

/// The failures that the emulated device can be told to show.
enum class Fault {
    Silent,           ///< answers nothing at all
    ProbeMixed,       ///< the probe answer: mixed bytes with the right sum
    ClockShort,       ///< the clock record has 4 bytes, and nothing follows
    ClockIgnoreSet,   ///< takes the clock set but keeps its time
    ImageCut,         ///< the image stops after N bytes, nothing follows
    ImageBadChecksum, ///< the image's checksum is off by one
    ImageErased,      ///< the image reads as erased memory (all 255)
    TrailerMixed,     ///< every echo and trailer: mixed bytes with the right sum
    WriteSumOff,      ///< the sum after an image write is one too high
    DumpCut,          ///< the memory block stops after N bytes, nothing follows
    DumpBadCheck,     ///< the block check is wrong (the block sum matches what is sent)
    DumpZero,         ///< a block of zero bytes with block sum 0
    DumpSumShort,     ///< only the first two bytes of the block sum
    SignalReply,      ///< the signal reply is a given text
    Vanish,           ///< the device closes its line and ends after N bytes of a transfer
    Pause,            ///< the first transfer falls silent for a second after N bytes
    Deaf,             ///< sends a transfer to its end even when the host gives up on it
};

/// A fault's name on the command line, whether it takes a value, and what it does.
struct FaultInfo {
    Fault fault;
    std::string_view name;
    std::string_view value; ///< "N", "TEXT", or empty for none
    std::string_view help;
};

/// Which faults the device shows. Each fault is either on or off; a value (N, TEXT) belongs to
/// the faults that take one.
class FaultPlan {
public:
    /// Adds "NAME" or "NAME=VALUE"; the reason when the name is unknown or the value is missing,
    /// unwanted or not a number.
    [[nodiscard]] std::optional<std::string> add(std::string_view entry);

    [[nodiscard]] bool has(Fault fault) const { return m_faults.count(fault) != 0; }

    /// N of image-cut, dump-cut, vanish and pause.
    [[nodiscard]] std::size_t count(Fault fault) const;

    /// The text of signal-reply, with C escapes (\r \n \t \\ \xHH) already turned into bytes.
    [[nodiscard]] const std::string& signalReply() const { return m_signalReply; }

    /// Every fault, in the order of the help text.
    [[nodiscard]] static const std::vector<FaultInfo>& known();

private:
    std::set<Fault> m_faults;
    std::size_t m_imageCut = 0;
    std::size_t m_dumpCut = 0;
    std::size_t m_vanish = 0;
    std::size_t m_pause = 0;
    std::string m_signalReply;
};

/// Turns the C escapes \r \n \t \\ \0 and \xHH of `text` into their bytes.
[[nodiscard]] std::string unescape(std::string_view text);

} // namespace krn::sim
