#pragma once

#include "FormControls.h"

#include <QString>
#include <vector>

class QWidget;

namespace krn::gui {

/// One setting that the device cannot keep as the form holds it.
struct UnfitSetting {
    QWidget* control = nullptr; // where the form shows it; a hidden field's edit is never shown
    QString problem;            // "APN server" holds 50 characters; the device keeps 40.
};

/// What the device keeps of the form's settings: each text up to its field's length (the
/// form's input limit, or the image's slot for the fields the form never shows) and one of the
/// listed fiscal memory types. Texts longer than that come only from a file or the device
/// itself; they are shown whole and named, never cut.
class DeviceLimits {
public:
    [[nodiscard]] static std::vector<UnfitSetting> check(const FormControls& controls,
                                                         const ConfigFields& fields);

    /// Tints each unfit control and gives it the problem as its tool tip and description; the
    /// controls that fit get back their own.
    static void mark(const FormControls& controls, const std::vector<UnfitSetting>& unfit);

    /// The problems, one a line.
    [[nodiscard]] static QString describe(const std::vector<UnfitSetting>& unfit);
};

} // namespace krn::gui
