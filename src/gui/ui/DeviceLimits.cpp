/*
 * Checks the form's settings against what the device keeps, and marks the controls that don't fit.
 * check takes each text field's limit from its edit, or the image's slot length when the edit sets
 * none, and also checks that the fiscal memory type is a list index. mark tints each unfit control
 * and puts its problem into the tool tip and description. It first saves the control's own texts
 * in dynamic properties and restores them once the control fits. describe joins the problems into
 * one message.
 */
#include "DeviceLimits.h"

#include "FormEdit.h"
#include "protocol/ConfigImage.h"

#include <QComboBox>
#include <QPalette>
#include <algorithm>

namespace krn::gui {

namespace {

// Dynamic property names on each marked control: its unfit flag and its saved tool tip and
// description.
const char* const kUnfitProperty = "krnUnfit";
const char* const kOwnToolTip = "krnOwnToolTip";
const char* const kOwnDescription = "krnOwnDescription";
const QColor kUnfitTint(255, 214, 214);

/// How the operator calls a field: a shown edit by its accessible name.
QString nameOf(Field field, const FormEdit& edit) {
    // These two edits are never shown, so the message names them in words rather than by an
    // accessible name the operator cannot find.
    switch (field) {
    case Field::IspPassword:
        return QStringLiteral("ISP password (not shown in the form)");
    case Field::IspUserId:
        return QStringLiteral("ISP user id (not shown in the form)");
    default:
        return edit.accessibleName();
    }
}

/// A control marked unfit shows its problem where it showed its own tool tip and description,
/// which come back once it fits.
void setMark(QWidget& control, const QString& problem) {
    // Unmarking a control that was never marked does nothing, so its own texts are never
    // overwritten with empty saved values.
    const bool wasUnfit = control.property(kUnfitProperty).toBool();
    if (problem.isEmpty()) {
        if (wasUnfit) {
            control.setProperty(kUnfitProperty, false);
            control.setPalette(QPalette());
            control.setToolTip(control.property(kOwnToolTip).toString());
            control.setAccessibleDescription(control.property(kOwnDescription).toString());
        }
        return;
    }
    // The control's own texts are saved only on the first marking; otherwise a second, different
    // problem would be saved as if it were the control's own text.
    if (!wasUnfit) {
        control.setProperty(kUnfitProperty, true);
        control.setProperty(kOwnToolTip, control.toolTip());
        control.setProperty(kOwnDescription, control.accessibleDescription());
        QPalette tinted = control.palette();
        tinted.setColor(QPalette::Base, kUnfitTint);
        tinted.setColor(QPalette::Button, kUnfitTint);
        control.setPalette(tinted);
    }
    if (control.toolTip() != problem) { // a screen reader hears a change, not every exchange
        control.setToolTip(problem);
        control.setAccessibleDescription(problem);
    }
}

} // namespace

std::vector<UnfitSetting> DeviceLimits::check(const FormControls& controls,
                                              const ConfigFields& fields) {
    std::vector<UnfitSetting> unfit;
    // With an edit limit of 40 and a 50-character text the entry reads "holds 50 characters; the
    // device keeps 40."; an edit limit of 0 or less falls back to image::kMaxTextLength.
    for (int i = 0; i < kTextFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        FormEdit* edit = controls.setting(field);
        const std::size_t length = fields.text(field).size();
        const auto limit =
            edit->limit() > 0 ? static_cast<std::size_t>(edit->limit()) : image::kMaxTextLength;
        if (length > limit) {
            unfit.push_back(
                {edit, QStringLiteral("\"%1\" holds %2 characters; the device keeps %3.")
                           .arg(nameOf(field, *edit))
                           .arg(length)
                           .arg(limit)});
        }
    }
    const std::int32_t type = fields.FiscalMemoryType;
    const QString list = QStringLiteral("Fiscal memory type");
    // -1 is the combo box's "no item" index. Any other value outside 0..count-1 is out of range:
    // with 3 items, a type of 5 is reported as "is 5, which is none of the list".
    if (type == -1) {
        unfit.push_back({controls.fiscalMemoryType,
                         QStringLiteral("\"%1\": none of the list is chosen.").arg(list)});
    } else if (type < 0 || type >= controls.fiscalMemoryType->count()) {
        unfit.push_back(
            {controls.fiscalMemoryType,
             QStringLiteral("\"%1\" is %2, which is none of the list.").arg(list).arg(type)});
    }
    return unfit;
}

void DeviceLimits::mark(const FormControls& controls, const std::vector<UnfitSetting>& unfit) {
    // A control with no entry gets an empty problem, which makes setMark restore it.
    const auto problemOf = [&unfit](const QWidget* control) {
        const auto found = std::find_if(unfit.begin(), unfit.end(),
                                        [control](const auto& u) { return u.control == control; });
        return found != unfit.end() ? found->problem : QString();
    };
    for (FormEdit* edit : controls.settings) {
        setMark(*edit, problemOf(edit));
    }
    // The fiscal memory type list is marked apart from the text edits, because it is not among
    // `settings`.
    setMark(*controls.fiscalMemoryType, problemOf(controls.fiscalMemoryType));
}

QString DeviceLimits::describe(const std::vector<UnfitSetting>& unfit) {
    QStringList lines;
    for (const UnfitSetting& setting : unfit) {
        lines.append(setting.problem);
    }
    // One problem per line, in check's order: the text fields first, then the list.
    return lines.join(QLatin1Char('\n'));
}

} // namespace krn::gui
