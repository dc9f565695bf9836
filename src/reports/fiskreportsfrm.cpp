/*
 * Turns three button clicks into fiscal device reports. ShowReports stores the device settings and
 * journal path, then runs the window modally; the click handlers pass a message and a report kind
 * to report(), which reads that stored state. Errors come back as a value and are shown in the
 * open window.
 */
#include "reports/fiskreportsfrm.h"

#include "base/datetime.h"
#include "base/messages.h"
#include "fiscal/device.h"
#include "ui_fiskreportsfrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

namespace rs {

TFiskReportsForm* FiskReportsForm = nullptr;

TFiskReportsForm::TFiskReportsForm(QWidget* parent)
    : ui::Form(parent), ui_(std::make_unique<Ui::TFiskReportsForm>()) {
    ui_->setupUi(this);
    setUpWindow(240, 287);

    ui::onEvent(ui_->btnDnevenOt4et, &QPushButton::clicked, this,
                &TFiskReportsForm::btnDnevenOt4etClick);
    ui::onEvent(ui_->btnMese4enOt4et, &QPushButton::clicked, this,
                &TFiskReportsForm::btnMese4enOt4etClick);
    ui::onEvent(ui_->btnFinansovOt4et, &QPushButton::clicked, this,
                &TFiskReportsForm::btnFinansovOt4etClick);
    ui::onEvent(ui_->btnClose, &QPushButton::clicked, this, &TFiskReportsForm::btnCloseClick);
}

TFiskReportsForm::~TFiskReportsForm() = default;

void TFiskReportsForm::ShowReports(const fiscal::DeviceSettings& device,
                                   const std::string& journalPath) {
    // Both members are set before the modal call because the clicks handled during it read them;
    // these are copies, so they hold until the next ShowReports.
    device_ = device;
    journalPath_ = journalPath;
    ui::showModal(*this);
}

// The report's message as always; with a device configured, the report itself too.
void TFiskReportsForm::report(const char* message, fiscal::DeviceReport kind) {
    ShowMessage(message);
    // One reading of the clock supplies both year and month, so the pair agrees even when a month
    // ends during the call.
    const DateTime today = Now();
    if (auto error = fiscal::programReport(device_, journalPath_, kind, today.year, today.month))
        ShowError(*error);
}

void TFiskReportsForm::FormShow() {
    ui_->btnDnevenOt4et->setFocus();
}

void TFiskReportsForm::btnDnevenOt4etClick() {
    report("Pe4at na dneven ot4et", fiscal::DeviceReport::Daily);
}

void TFiskReportsForm::btnMese4enOt4etClick() {
    report("Pe4at na mese4en ot4et", fiscal::DeviceReport::Monthly);
}

void TFiskReportsForm::btnFinansovOt4etClick() {
    report("Pe4at na finansov ot4et", fiscal::DeviceReport::Financial);
}

void TFiskReportsForm::btnCloseClick() {
    reject();
}

} // namespace rs
