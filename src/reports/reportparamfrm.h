#pragma once

#include "widgets/form.h"

#include <QDate>

#include <memory>

namespace Ui {
class TReportParamForm;
}

namespace rs {

// A start and an end date for a report period. No report asks for one yet: every report
// covers all records of its file.
class TReportParamForm : public ui::Form {
    Q_OBJECT
public:
    explicit TReportParamForm(QWidget* parent = nullptr);
    ~TReportParamForm() override;

    // Shows the window modally; true when it was left with "ОК". The dates stay from one
    // showing to the next.
    bool Execute();

    // The dates; null when a box is empty.
    QDate startDate() const;
    QDate endDate() const;

    bool confirmed = false;

private:
    void FormShow() override;
    void btnOkClick();
    void btnCancelClick();

    std::unique_ptr<Ui::TReportParamForm> ui_;
};

extern TReportParamForm* ReportParamForm;

} // namespace rs
