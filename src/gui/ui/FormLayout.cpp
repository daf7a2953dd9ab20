#include "FormLayout.h"

#include "FormEdit.h"
#include "common/DialogUnits.h"
#include "common/GroupTitles.h"
#include "common/WheelGuard.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace krn::gui {

namespace {

struct Box {
    int x, y, width, height;
};

struct EditPlan {
    int id;
    Box box;
    int limit; // 0: none
    bool digitsOnly;
    bool hidden;
    const char* name;        // what a screen reader calls it; the labels alone are ambiguous
    const char* description; // where even the name does not say enough
};

// By settings position.
constexpr std::array<EditPlan, kTextFieldCount> kSettingEdits{{
    {1010, {166, 101, 68, 12}, 20, false, false, "APN password", nullptr},
    {1008, {46, 86, 188, 12}, 40, false, false, "APN server", nullptr}, // right edge as 1007
    {1009, {46, 101, 68, 12}, 20, false, false, "APN user id", nullptr},
    {1007, {61, 58, 173, 12}, 40, false, false, "PDP context", nullptr},
    {1017, {81, 172, 160, 12}, 40, false, false, "FTP get path", nullptr},
    {1018, {81, 188, 160, 12}, 40, false, false, "FTP put path", nullptr},
    {1015, {176, 156, 65, 12}, 20, false, false, "FTP password", nullptr},
    {1013, {81, 140, 146, 12}, 40, false, false, "FTP server address", nullptr},
    {1016,
     {229, 140, 12, 12},
     1,
     false,
     false,
     "FTP type",
     "One letter beside the FTP server address: the FTP transfer type, I for binary"},
    {1014, {81, 156, 64, 12}, 20, false, false, "FTP user name", nullptr},
    {1012, {0, 0, 0, 0}, 0, false, true, nullptr, nullptr}, // IspPassword: never shown
    {1011, {0, 0, 0, 0}, 0, false, true, nullptr, nullptr}, // IspUserId: never shown
    {1020, {265, 58, 43, 12}, 4, true, false, "SIM PIN", nullptr},
}};

// Day, month, year, hour, minute: the PC's clock, shown only.
constexpr const char* kClockDescription = "The PC's date and time, refreshed every 10 seconds";
constexpr std::array<EditPlan, 5> kDateTimeEdits{{
    {1025, {123, 24, 18, 12}, 2, true, false, "Date: day", kClockDescription},
    {1026, {141, 24, 18, 12}, 2, true, false, "Date: month", kClockDescription},
    {1027, {159, 24, 27, 12}, 4, true, false, "Date: year", kClockDescription},
    {1028, {205, 24, 18, 12}, 2, true, false, "Time: hour", kClockDescription},
    {1029, {223, 24, 18, 12}, 2, true, false, "Time: minute", kClockDescription},
}};

struct StaticText {
    const char* text;
    Box box;
};

constexpr std::array<StaticText, 7> kGroups{{
    {"Date", {119, 13, 72, 30}},
    {"Time", {200, 13, 45, 30}},
    {"Fiscal memory type", {250, 13, 70, 30}},
    {"GPRS Settings", {10, 47, 235, 76}},
    {"Access Point Name (APN)", {15, 76, 225, 41}},
    {"FTP parameters", {9, 130, 236, 79}},
    {"SIM PIN", {254, 47, 66, 30}},
}};
constexpr std::size_t kFiscalGroup = 2; // holds the list of fiscal memory types

struct Label {
    const char* text;
    Box box;
    int buddy; // the edit it names
};

// Each label ends three units before its edit, so that its text never touches the edit's frame.
constexpr std::array<Label, 9> kLabels{{
    {"PDP Context:", {14, 60, 44, 8}, 1007},
    {"server:", {21, 88, 22, 8}, 1008},
    {"user id:", {19, 103, 24, 8}, 1009},
    {"pasw:", {139, 103, 20, 8}, 1010},
    {"FTP server address:", {14, 142, 64, 8}, 1013},
    {"user name:", {42, 158, 36, 8}, 1014},
    {"pasw:", {152, 158, 20, 8}, 1015},
    {"FTP get path:", {34, 174, 44, 8}, 1017},
    {"FTP put path:", {34, 190, 44, 8}, 1018},
}};

constexpr Box kFormSize{0, 0, 329, 227};

// The controls that take the keyboard focus, in the order Tab visits them: as the eye reads
// the form, the top row left to right, then the settings on the left, then the column on the
// right from top to bottom. The date and time are shown only, and Tab passes them by.
constexpr std::array<int, 17> kTabOrder{1003, 1032, 1007, 1008, 1009, 1010, 1013, 1016, 1014,
                                        1015, 1017, 1018, 1020, 1005, 1019, 1022, 1035};

QRect place(const DialogUnits& units, const Box& box) {
    return units.rect(box.x, box.y, box.width, box.height);
}

FormEdit* makeEdit(QWidget& form, const DialogUnits& units, const EditPlan& plan) {
    auto* edit = new FormEdit(plan.limit, plan.digitsOnly, &form);
    edit->setObjectName(QString::number(plan.id));
    if (plan.hidden) {
        edit->setFocusPolicy(Qt::NoFocus);
        edit->hide();
        return edit;
    }
    edit->setGeometry(place(units, plan.box));
    edit->setAccessibleName(QString::fromLatin1(plan.name));
    if (plan.description != nullptr) {
        edit->setAccessibleDescription(QString::fromLatin1(plan.description));
    }
    if (plan.digitsOnly) {
        edit->setAlignment(Qt::AlignCenter);
    }
    return edit;
}

/// The PC's date and time: shown, never sent, so nothing to type and no Tab stop; a click still
/// selects them for copying.
FormEdit* makeClockField(QWidget& form, const DialogUnits& units, const EditPlan& plan) {
    FormEdit* edit = makeEdit(form, units, plan);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    return edit;
}

QPushButton* makeButton(QWidget& form, const DialogUnits& units, int id, const char* text,
                        const Box& box) {
    auto* button = new QPushButton(QString::fromLatin1(text), &form);
    button->setObjectName(QString::number(id));
    button->setGeometry(place(units, box));
    // Enter presses the focused button, as Space does.
    button->setAutoDefault(true);
    return button;
}

std::array<QGroupBox*, kGroups.size()> makeGroups(QWidget& form, const DialogUnits& units) {
    std::array<QGroupBox*, kGroups.size()> boxes{};
    for (std::size_t i = 0; i < kGroups.size(); ++i) {
        boxes.at(i) = new QGroupBox(QString::fromLatin1(kGroups.at(i).text), &form);
        boxes.at(i)->setGeometry(place(units, kGroups.at(i).box));
        boxes.at(i)->setFocusPolicy(Qt::NoFocus);
    }
    return boxes;
}

void makeLabels(QWidget& form, const DialogUnits& units) {
    for (const Label& label : kLabels) {
        auto* text = new QLabel(QString::fromLatin1(label.text), &form);
        text->setGeometry(place(units, label.box));
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        text->setBuddy(form.findChild<QWidget*>(QString::number(label.buddy)));
    }
}

QComboBox* makeFiscalMemoryList(QGroupBox& group, const DialogUnits& units) {
    // Inside its group box, whose title a screen reader then speaks as the list's label.
    auto* list = new QComboBox(&group);
    list->setObjectName(QStringLiteral("1032"));
    for (const std::string_view row : kFiscalMemoryTypes) {
        list->addItem(QString::fromLatin1(row.data(), static_cast<qsizetype>(row.size())));
    }
    const QRect box = place(units, {254, 24, 63, 12}).translated(-group.pos());
    list->setGeometry(box.x(), box.y(), box.width(), list->sizeHint().height());
    list->setMaxVisibleItems(static_cast<int>(kFiscalMemoryTypes.size()));
    list->setAccessibleName(group.title());
    takeWheelOnlyWhenFocused(*list);
    return list;
}

void setTabOrder(QWidget& form) {
    QWidget* previous = nullptr;
    for (const int id : kTabOrder) {
        auto* next = form.findChild<QWidget*>(QString::number(id));
        next->setFocusPolicy(Qt::StrongFocus);
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, next);
        }
        previous = next;
    }
}

} // namespace

QSize FormLayout::formSize(const QWidget& form) {
    return DialogUnits(form.font()).size(kFormSize.width, kFormSize.height);
}

FormControls FormLayout::build(QWidget& form) {
    const DialogUnits units(form.font());
    form.setFixedSize(formSize(form));
    putGroupTitlesOnFrames(form);
    const auto groups = makeGroups(form, units);

    FormControls controls;
    controls.connect = makeButton(form, units, 1003, "CONNECT", {11, 16, 99, 27});
    controls.connect->setCheckable(true);
    for (std::size_t i = 0; i < kSettingEdits.size(); ++i) {
        controls.settings.at(i) = makeEdit(form, units, kSettingEdits.at(i));
    }
    for (std::size_t i = 0; i < kDateTimeEdits.size(); ++i) {
        controls.dateTime.at(i) = makeClockField(form, units, kDateTimeEdits.at(i));
    }
    controls.fiscalMemoryType = makeFiscalMemoryList(*groups.at(kFiscalGroup), units);
    makeLabels(form, units);
    // Each with its Alt key; Alt+C is CONNECT's.
    controls.read = makeButton(form, units, 1005, "&Read", {254, 82, 66, 32});
    controls.write = makeButton(form, units, 1019, "&Write", {254, 118, 66, 32});
    controls.signalQuality = makeButton(form, units, 1022, "Signal &quality", {254, 154, 66, 32});
    controls.getFirmware = makeButton(form, units, 1035, "&Get Firmware", {254, 191, 66, 17});

    controls.progress = new QProgressBar(&form);
    controls.progress->setObjectName(QStringLiteral("1031"));
    controls.progress->setGeometry(place(units, {9, 210, 313, 8}));
    controls.progress->setRange(0, 100);
    controls.progress->setValue(0);
    controls.progress->setTextVisible(false);
    controls.progress->setAccessibleName(QStringLiteral("Transfer progress"));
    controls.progress->hide();

    setTabOrder(form);
    return controls;
}

void FormLayout::applyFixedFont(const FormControls& controls) {
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    controls.read->setFont(fixed);
    controls.write->setFont(fixed);
    for (FormEdit* edit : controls.settings) {
        edit->setFont(fixed);
    }
    for (FormEdit* edit : controls.dateTime) {
        edit->setFont(fixed);
    }
}

} // namespace krn::gui
