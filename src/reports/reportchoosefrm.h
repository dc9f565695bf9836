#pragma once

#include "widgets/form.h"

#include <memory>

namespace Ui {
class TReportChooseForm;
}

namespace rs {

// The report choice: stock, sales or payments, each shown in the report window; the
// window stays open for the next choice until "Отказ".
class TReportChooseForm : public ui::Form {
    Q_OBJECT
public:
    explicit TReportChooseForm(QWidget* parent = nullptr);
    ~TReportChooseForm() override;

private:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void btnCloseClick();

    std::unique_ptr<Ui::TReportChooseForm> ui_;
};

extern TReportChooseForm* ReportChooseForm;

} // namespace rs
