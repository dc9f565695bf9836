#pragma once

#include "base/datetime.h"
#include "storage/table.h"
#include "widgets/form.h"

#include <memory>
#include <string>

namespace Ui {
class TReportForm;
}

namespace rs {

// Shows one report (stock, sales or payments) built afresh from its table file.
class TReportForm : public ui::Form {
    Q_OBJECT
public:
    explicit TReportForm(QWidget* parent = nullptr);
    ~TReportForm() override;

    // Builds the report of the kind (0 stock, 1 sales, 2 payments) and shows the window
    // modally until it is closed. A failing build throws before the window opens.
    void ShowReport(int kind);

    // The report table shown in sgrReportData.
    const Table& reportData() const { return report_; }

private:
    void btnPrintClick();
    void btnCloseClick();
    void showTables();

    std::unique_ptr<Ui::TReportForm> ui_;
    Table report_; // sgrReportData
    Table store_;  // sgrDataStore: the customers during the join
    int reportKind_ = 0;
    std::string reportName_;
    DateTime reportDate_;
};

extern TReportForm* ReportForm;

} // namespace rs
