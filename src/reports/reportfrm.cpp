/*
 * Shows a built report in a grid with its header and total line. ShowReport has BuildReport fill
 * report_, with store_ as working space for the customers, then passes both tables to their grids
 * through showTables and opens the window modally. The Close button empties the tables again.
 */
#include "reports/reportfrm.h"

#include "base/utils.h"
#include "reports/reports.h"
#include "ui_reportfrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

#include <QPalette>

namespace rs {

namespace {

// Printing a report was never built; the button has always said so in these words.
void PrintGrid(const Table&) {
    ShowMessage("Pechat na spravka ot Grid!");
}

} // namespace

TReportForm* ReportForm = nullptr;

TReportForm::TReportForm(QWidget* parent)
    : ui::Form(parent), ui_(std::make_unique<Ui::TReportForm>()) {
    ui_->setupUi(this);
    setUpWindow(240, 298);
    ui::setFonts({ui_->lblReportName, ui_->lblTotal}, ui::pixelFont("Arial", 11));
    ui::setFonts({ui_->sgrReportData, ui_->sgrDataStore}, ui::pixelFont("Arial", 9));
    QPalette palette = ui_->sgrReportData->palette();
    palette.setColor(QPalette::AlternateBase, QColor(233, 233, 233));
    ui_->sgrReportData->setPalette(palette);
    ui_->sgrDataStore->hide();

    report_.clear();
    store_.clear();
    showTables();

    ui::onEvent(ui_->btnPrint, &QPushButton::clicked, this, &TReportForm::btnPrintClick);
    ui::onEvent(ui_->btnClose, &QPushButton::clicked, this, &TReportForm::btnCloseClick);
}

TReportForm::~TReportForm() = default;

void TReportForm::showTables() {
    ui_->sgrReportData->setTable(report_);
    ui_->sgrDataStore->setTable(store_);
}

void TReportForm::ShowReport(int kind) {
    reportKind_ = kind;
    reportName_ = ReportName(kind);
    reportDate_ = Now();
    // Built before the grids and labels are touched: if this throws, they keep their earlier
    // contents and the window does not open, though the kind, name and date above are already the
    // new ones.
    std::string total = BuildReport(kind, report_, store_);
    showTables();
    setWindowTitle(QString::fromStdString(reportName_));
    ui_->lblReportName->setText(QString::fromStdString(ReportHeader(kind, reportDate_)));
    // Set even when empty: the stock report has no "Сума" column and so no total, and the sum of
    // an earlier sales report would otherwise stay on show.
    ui_->lblTotal->setText(QString::fromStdString(total));
    ui::showModal(*this);
}

void TReportForm::btnPrintClick() {
    PrintGrid(report_);
}

void TReportForm::btnCloseClick() {
    report_.clear();
    store_.clear();
    showTables();
    close();
}

} // namespace rs
