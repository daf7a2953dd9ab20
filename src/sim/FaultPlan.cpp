/*
 * Checks fault entries against one fixed table and keeps, for each fault named, that it is on plus
 * any value it carries. add() splits an entry at its first '=', looks the name up in known(), and
 * checks the value against what the table says that fault takes. count() and signalReply() then
 * hand those values back to the emulator. unescape() turns the text given to signal-reply into the
 * bytes the device will send.
 */
#include "FaultPlan.h"

#include <charconv>

namespace krn::sim {

const std::vector<FaultInfo>& FaultPlan::known() {
    // Built once, on the first call, and shared by every later call; add() searches it in this
    // order.
    static const std::vector<FaultInfo> faults{
        {Fault::Silent, "silent", "", "answers nothing"},
        {Fault::ProbeMixed, "probe-mixed", "", "probe answer of mixed bytes with the right sum"},
        {Fault::ClockShort, "clock-short", "", "clock record of 4 bytes, nothing after it"},
        {Fault::ClockIgnoreSet, "clock-ignore-set", "", "takes the clock set, keeps its time"},
        {Fault::ImageCut, "image-cut", "N", "image stops after N bytes"},
        {Fault::ImageBadChecksum, "image-bad-checksum", "", "image checksum off by one"},
        {Fault::ImageErased, "image-erased", "", "image of erased memory (all 255)"},
        {Fault::TrailerMixed, "trailer-mixed", "",
         "every echo and trailer of mixed bytes with the right sum"},
        {Fault::WriteSumOff, "write-sum-off", "", "sum after an image write one too high"},
        {Fault::DumpCut, "dump-cut", "N", "memory block stops after N bytes"},
        {Fault::DumpBadCheck, "dump-bad-check", "", "wrong block check"},
        {Fault::DumpZero, "dump-zero", "", "block of zero bytes, block sum 0"},
        {Fault::DumpSumShort, "dump-sum-short", "", "only 2 of the 4 block sum bytes"},
        {Fault::SignalReply, "signal-reply", "TEXT", "signal reply TEXT (C escapes allowed)"},
        {Fault::Vanish, "vanish", "N",
         "closes the line and exits after N bytes of an image or memory transfer"},
        {Fault::Pause, "pause", "N",
         "the first image or memory transfer falls silent for a second after N bytes"},
        {Fault::Deaf, "deaf", "",
         "sends an image or memory transfer to its end when the host cuts it short"},
    };
    return faults;
}

// "image-cut=512" splits into "image-cut" and "512"; "vanish" with no '=' gives no value at all,
// while "signal-reply=" gives an empty one.
std::optional<std::string> FaultPlan::add(std::string_view entry) {
    const auto equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    const std::optional<std::string_view> value =
        equals == std::string_view::npos ? std::nullopt : std::optional(entry.substr(equals + 1));
    for (const FaultInfo& info : known()) {
        if (info.name != name) {
            continue;
        }
        // A value is needed exactly when the table names one: "silent=1" gets "takes no value" and
        // a bare "pause" gets "needs =N".
        if (info.value.empty() != !value.has_value()) {
            return info.value.empty()
                       ? "fault " + std::string(name) + " takes no value"
                       : "fault " + std::string(name) + " needs =" + std::string(info.value);
        }
        // The fault picks the field for its N; every other N fault in the table, which is only
        // vanish, lands in m_vanish.
        if (info.value == "N") {
            std::size_t n = 0;
            const auto [end, error] =
                std::from_chars(value->data(), value->data() + value->size(), n);
            // The end check refuses trailing text such as "12k"; an empty value, a sign or a
            // number too large for size_t fails in from_chars itself.
            if (error != std::errc{} || end != value->data() + value->size()) {
                return "fault " + std::string(name) + " needs a number, not '" +
                       std::string(*value) + "'";
            }
            (info.fault == Fault::ImageCut  ? m_imageCut
             : info.fault == Fault::DumpCut ? m_dumpCut
             : info.fault == Fault::Pause   ? m_pause
                                            : m_vanish) = n;
        } else if (value) {
            // Only signal-reply takes TEXT, so this is its reply; an empty value gives an empty
            // reply.
            m_signalReply = unescape(*value);
        }
        // Adding a fault twice keeps a single entry, but the later value overwrites the earlier
        // one.
        m_faults.insert(info.fault);
        return std::nullopt;
    }
    // Names match exactly and are case-sensitive.
    return "unknown fault '" + std::string(name) + "'";
}

// Gives 0 for faults that take no N, and for an N fault that was never added.
std::size_t FaultPlan::count(Fault fault) const {
    switch (fault) {
    case Fault::ImageCut:
        return m_imageCut;
    case Fault::DumpCut:
        return m_dumpCut;
    case Fault::Vanish:
        return m_vanish;
    case Fault::Pause:
        return m_pause;
    default:
        return 0;
    }
}

std::string unescape(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end is kept as it is: "ab\" stays "ab\".
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char kind = text[++i];
        // Needs two characters after the 'x'. "\x41" gives 'A'. "\x4" and "\x4g" fail this test or
        // the end check and fall to the default case, which gives "x4" and "x4g".
        if (kind == 'x' && i + 2 < text.size()) {
            unsigned value = 0;
            const auto [end, error] =
                std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            if (error == std::errc{} && end == text.data() + i + 3) {
                bytes += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        switch (kind) {
        case 'r':
            bytes += '\r';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 't':
            bytes += '\t';
            break;
        case '0':
            bytes += '\0';
            break;
        // Any other escaped character stands for itself: "\\" gives one backslash and "\q" gives
        // "q".
        default:
            bytes += kind;
            break;
        }
    }
    return bytes;
}

} // namespace krn::sim
