/*
 * Offers the choice between three reports and passes the chosen kind to the shared ReportForm,
 * which builds and shows it. ReportForm must point to a constructed form before a report button is
 * clicked, since the handlers use it unchecked. ShowReport is modal, so control returns to this
 * window afterwards.
 */
#include "reports/reportchoosefrm.h"

#include "reports/reportfrm.h"
#include "reports/reports.h"
#include "ui_reportchoosefrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

namespace rs {

TReportChooseForm* ReportChooseForm = nullptr;

TReportChooseForm::TReportChooseForm(QWidget* parent)
    : ui::Form(parent), ui_(std::make_unique<Ui::TReportChooseForm>()) {
    ui_->setupUi(this);
    setUpWindow(240, 290);
    ui::setFonts({ui_->SpeedButton1, ui_->SpeedButton2, ui_->SpeedButton3, ui_->btnClose},
                 ui::pixelFont("Arial", 13));

    ui::onEvent(ui_->SpeedButton1, &QPushButton::clicked, this, &TReportChooseForm::Button1Click);
    ui::onEvent(ui_->SpeedButton2, &QPushButton::clicked, this, &TReportChooseForm::Button2Click);
    ui::onEvent(ui_->SpeedButton3, &QPushButton::clicked, this, &TReportChooseForm::Button3Click);
    ui::onEvent(ui_->btnClose, &QPushButton::clicked, this, &TReportChooseForm::btnCloseClick);
}

// Defaulted here, where the included ui header makes the Ui type complete, as unique_ptr needs to
// delete it.
TReportChooseForm::~TReportChooseForm() = default;

void TReportChooseForm::Button1Click() {
    ReportForm->ShowReport(kStockReport);
}

void TReportChooseForm::Button2Click() {
    ReportForm->ShowReport(kSalesReport);
}

void TReportChooseForm::Button3Click() {
    ReportForm->ShowReport(kPaymentsReport);
}

void TReportChooseForm::btnCloseClick() {
    close();
}

} // namespace rs
