#pragma once

#include "widgets/form.h"

#include <memory>

namespace Ui {
class TFiskReportsForm;
}

namespace rs {

// The fiscal device's daily, monthly and financial reports. Each button names its report in a
// message and, when the settings turn the device on, has the device print it.
class TFiskReportsForm : public ui::Form {
    Q_OBJECT
public:
    explicit TFiskReportsForm(QWidget* parent = nullptr);
    ~TFiskReportsForm() override;

private:
    void FormShow() override;
    void btnDnevenOt4etClick();
    void btnMese4enOt4etClick();
    void btnFinansovOt4etClick();
    void btnCloseClick();

    std::unique_ptr<Ui::TFiskReportsForm> ui_;
};

extern TFiskReportsForm* FiskReportsForm;

} // namespace rs
