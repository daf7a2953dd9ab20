/*
 * Is the settings form: FormDataExchange moves values between the controls and m_values, and each
 * move re-marks the fields that the device cannot keep. Operator edits are read into m_values and
 * copied to the document through a queued OnTimer(2), the same path that settings read from the
 * device take through postMessage2. Timer 1 refreshes the date and time every ten seconds, and id
 * 3 steps the device's progress. The port and speed live in m_port, loaded from the profile at the
 * first initial update and changed through the COM settings dialog.
 */
#include "CGprsConfigView.h"

#include "DeviceLimits.h"
#include "DumpDestination.h"
#include "FormEdit.h"
#include "FormLayout.h"
#include "common/AppServices.h"
#include "common/MessageBoxes.h"
#include "device/DeviceCommands.h"
#include "document/CGprsConfigDoc.h"
#include "serial/CCommSetupDlg.h"

#include <QComboBox>
#include <QPushButton>

namespace krn::gui {

namespace {

// Ten seconds between refreshes of the form's date and time by timer 1.
constexpr int kDateTimePeriodMs = 10000;

} // namespace

CGprsConfigView::CGprsConfigView(CGprsConfigDoc& document, AppServices& services, QWidget* parent)
    : QWidget(parent)
    , m_document(document)
    , m_services(services)
    , m_controls(FormLayout::build(*this))
    , m_exchange(std::make_unique<FormDataExchange>(m_controls))
    , m_session(services.timings, services.trace) {
    setObjectName(QStringLiteral("101"));
    // The values hold the current date and time before anything fills the controls.
    m_values.setDateTimeNow();
    m_device = std::make_unique<DeviceCommands>(*this);
    // Timer 1 reaches OnTimer like the other ids, so every timed action passes through one switch.
    connect(&m_timer1, &QTimer::timeout, this, [this] { OnTimer(1); });
    connect(m_controls.signalQuality, &QPushButton::clicked, this,
            &CGprsConfigView::onSignalQuality);
    connectChangeHandlers();
}

// The profile already holds the port and speed: ChosenPort stores every choice as it is made.
CGprsConfigView::~CGprsConfigView() = default;

void CGprsConfigView::connectChangeHandlers() {
    for (int i = 0; i < kTextFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        if (field != Field::IspPassword && field != Field::IspUserId) { // never shown, never edited
            connect(m_controls.setting(field), &QLineEdit::textChanged, this,
                    &CGprsConfigView::onSettingChanged);
        }
    }
    // A new fiscal memory type counts as an edit too, through the same handler.
    connect(m_controls.fiscalMemoryType, &QComboBox::currentIndexChanged, this,
            &CGprsConfigView::onSettingChanged);
}

void CGprsConfigView::OnInitialUpdate() {
    // The controls are filled with the current values and then again once the document's fields
    // have replaced them, so the unfit marks reflect what the document holds.
    WriteControls();
    CopyDocumentToForm();
    WriteControls();
    // Only the first initial update takes the port from the profile: a New or an Open that
    // brought back a stored port would send the next Write to a device nobody chose.
    m_port.loadOnce();
    FormLayout::applyFixedFont(m_controls);
    m_timer1.start(kDateTimePeriodMs);
    // With no connection, every device button starts disabled.
    if (!m_session.connected()) {
        for (QPushButton* button : m_controls.deviceButtons()) {
            button->setEnabled(false);
        }
    }
    // A message appears only when some setting is unfit; otherwise tellUnfit stays silent.
    tellUnfit(QStringLiteral("%1 holds settings that the device cannot keep as they are.")
                  .arg(m_document.title()));
}

void CGprsConfigView::WriteControls() {
    m_exchange->WriteControls(m_values);
    markUnfit();
}

void CGprsConfigView::ReadControls() {
    m_exchange->ReadControls(m_values);
    markUnfit();
}

void CGprsConfigView::markUnfit() {
    // check finds the controls whose values do not fit and mark shows them on the form, so each
    // read or write keeps the marks current.
    DeviceLimits::mark(m_controls, DeviceLimits::check(m_controls, m_values.fields));
}

void CGprsConfigView::tellUnfit(const QString& what) {
    const auto unfit = DeviceLimits::check(m_controls, m_values.fields);
    if (!unfit.empty()) {
        m_services.messages.showWithReason(
            this, what, MessageBoxes::Icon::Exclamation,
            DeviceLimits::describe(unfit) + QStringLiteral("\nWrite refuses them until they fit."));
    }
}

bool CGprsConfigView::settingsFitTheDevice() {
    // Read first, so the check sees what the operator typed rather than the last copy.
    ReadControls();
    const auto unfit = DeviceLimits::check(m_controls, m_values.fields);
    if (unfit.empty()) {
        return true;
    }
    // Nothing goes to the device cut short: the operator shortens or chooses first.
    m_services.messages.showWithReason(this, QStringLiteral("The settings were not written."),
                                       MessageBoxes::Icon::Exclamation,
                                       DeviceLimits::describe(unfit));
    // Focus moves to the first unfit control only when it is visible.
    if (unfit.front().control->isVisible()) {
        unfit.front().control->setFocus(Qt::OtherFocusReason);
    }
    return false;
}

void CGprsConfigView::CopyDocumentToForm() {
    m_values.fields = m_document.fields();
}

void CGprsConfigView::CopyFormToDocument() {
    // Writing the controls raises textChanged, which onSettingChanged ignores while writing() is
    // true, so the copy starts no loop.
    WriteControls();
    m_document.setFields(m_values.fields);
}

void CGprsConfigView::postMessage2(std::optional<ConfigFields> fromDevice) {
    // Queued: the lambda runs later from the view's event loop, whatever handler or thread called
    // this, carrying the moved optional with it.
    QMetaObject::invokeMethod(
        this,
        [this, fromDevice = std::move(fromDevice)] {
            if (fromDevice) {
                // Settings from the device replace the form's values before OnTimer(2) writes them
                // to the controls and the document.
                m_values.fields = *fromDevice;
            }
            OnTimer(2);
            if (fromDevice) {
                tellUnfit(
                    QStringLiteral("Some settings read from the device do not fit their fields."));
            }
        },
        Qt::QueuedConnection);
}

void CGprsConfigView::onSettingChanged() {
    // Filling the controls raises the same notifications; only the operator's edits count.
    if (m_exchange->writing()) {
        return;
    }
    ReadControls();
    // No argument: there are no device settings, only the queued copy to the document.
    postMessage2();
}

void CGprsConfigView::OnTimer(int id) {
    switch (id) {
    case 1:
        refreshDateTime();
        break;
    case 2:
        CopyFormToDocument();
        break;
    case 3:
        m_device->stepProgress();
        break;
    // Any other id is ignored.
    default:
        break;
    }
}

void CGprsConfigView::refreshDateTime() {
    // Read first, so the operator's pending edits survive the rewrite of every control.
    ReadControls();
    m_values.setDateTimeNow();
    WriteControls();
}

QString CGprsConfigView::askDumpFile() {
    return DumpDestination::ask(this, m_services.fileDialogs);
}

bool CGprsConfigView::OnCommSetup() {
    CCommSetupDlg dialog(port().portName, port().speedIndex, m_services.messages, this,
                         m_services.ports);
    // Cancel leaves the old choice and the profile as they were.
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    // choose stores the choice in the profile at once and emits changed.
    m_port.choose({dialog.portName(), dialog.speedIndex()});
    return true;
}

void CGprsConfigView::onSignalQuality() {
    m_device->runSignalQuality();
}

} // namespace krn::gui
