/*
 * Asks for a start and an end date in a modal window. Execute returns whether OK was clicked, and
 * the caller then reads the dates straight from the edit boxes. They are not checked for order.
 */
#include "reports/reportparamfrm.h"

#include "ui_reportparamfrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

namespace rs {

TReportParamForm* ReportParamForm = nullptr;

TReportParamForm::TReportParamForm(QWidget* parent)
    : ui::Form(parent), ui_(std::make_unique<Ui::TReportParamForm>()) {
    ui_->setupUi(this);
    setUpWindow(240, 155);

    ui::onEvent(ui_->btnOk, &QPushButton::clicked, this, &TReportParamForm::btnOkClick);
    ui::onEvent(ui_->btnCancel, &QPushButton::clicked, this, &TReportParamForm::btnCancelClick);
}

TReportParamForm::~TReportParamForm() = default;

bool TReportParamForm::Execute() {
    // The form is reused, so a true left by an earlier showing must go; leaving the window without
    // either button then counts as cancelled.
    confirmed = false;
    ui::showModal(*this);
    return confirmed;
}

QDate TReportParamForm::startDate() const {
    return ui_->deStartDate->value();
}

QDate TReportParamForm::endDate() const {
    return ui_->deEndDate->value();
}

void TReportParamForm::FormShow() {
    ui_->deStartDate->setFocus();
}

void TReportParamForm::btnOkClick() {
    confirmed = true;
    close();
}

void TReportParamForm::btnCancelClick() {
    confirmed = false;
    close();
}

} // namespace rs
