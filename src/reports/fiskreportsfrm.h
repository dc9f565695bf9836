#pragma once

#include "fiscal/device.h"
#include "widgets/form.h"

#include <memory>
#include <string>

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

    // Shows the window for the program's device and its journal.
    void ShowReports(const fiscal::DeviceSettings& device, const std::string& journalPath);

private:
    void FormShow() override;
    void btnDnevenOt4etClick();
    void btnMese4enOt4etClick();
    void btnFinansovOt4etClick();
    void btnCloseClick();
    void report(const char* message, fiscal::DeviceReport kind);

    std::unique_ptr<Ui::TFiskReportsForm> ui_;
    fiscal::DeviceSettings device_; // off until shown for the program's device
    std::string journalPath_;
};

extern TFiskReportsForm* FiskReportsForm;

} // namespace rs
