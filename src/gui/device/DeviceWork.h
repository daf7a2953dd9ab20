#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace krn::gui {

/// Where the form's device work is. Idle: no port held. Connecting: the port opens and the
/// handshake runs. Connected: a device answers and nothing runs. Running: a transfer or the
/// signal quality dialog's polls. Draining: an operation has begun after one that was cut short
/// or failed, and first waits while the rest of that exchange arrives, until the line is quiet.
/// Connecting, Running and Draining are busy: CONNECT and the four buttons are disabled and the
/// Cancel control ends them.
enum class DeviceWork { Idle, Connecting, Connected, Running, Draining };

inline constexpr std::array kDeviceWorks{DeviceWork::Idle, DeviceWork::Connecting,
                                         DeviceWork::Connected, DeviceWork::Running,
                                         DeviceWork::Draining};

/// The ways the state changes; each one leaves only the states that deviceWorkFrom() names and
/// ends in exactly one.
enum class DeviceWorkChange {
    Connect,    ///< CONNECT pressed: the port opens
    Ready,      ///< the device answered the handshake
    NotReady,   ///< the open or the handshake failed, or was cancelled
    Start,      ///< a transfer or the signal polls begin
    Settle,     ///< the operation first waits for the rest of a cut exchange to pass
    Settled,    ///< the line is quiet: the operation goes on
    End,        ///< the operation ended: done, failed or cancelled (its wait included)
    Disconnect, ///< CONNECT pressed while connected: the device is released, the port closed
    Lose,       ///< the line went away
};

[[nodiscard]] std::string_view deviceWorkName(DeviceWork work);
[[nodiscard]] std::string_view deviceWorkChangeName(DeviceWorkChange change);
/// The states that `change` leaves.
[[nodiscard]] std::span<const DeviceWork> deviceWorkFrom(DeviceWorkChange change);
/// Where `change` takes the work from `from`; nothing when it may not happen there.
[[nodiscard]] std::optional<DeviceWork> deviceWorkAfter(DeviceWork from, DeviceWorkChange change);
/// True while the work holds the port (from connected on, and while it connects).
[[nodiscard]] bool deviceWorkHoldsPort(DeviceWork work);
/// True while something runs that the Cancel control ends.
[[nodiscard]] bool deviceWorkBusy(DeviceWork work);

} // namespace krn::gui
