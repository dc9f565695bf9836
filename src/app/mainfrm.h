#pragma once

#include "app/settings.h"
#include "records/records.h"

#include <QWidget>

#include <memory>
#include <string>

class QMenu;
class QAction;

namespace Ui {
class TMainForm;
}

namespace rs {

// The main menu. Created first of all windows; closing it or ending the program from it
// ends the run.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    // programFile: the program file's full path; the settings file and, at the first
    // showing, the application directory are taken from it.
    explicit TMainForm(const QString& programFile, QWidget* parent = nullptr);
    ~TMainForm() override;

private:
    Settings settings_;      // read at creation
    StartupContext context_; // built at the first showing, then handed down

public:
    // The settings under the names other windows know them by: views of settings_, not copies.
    const std::string& COMPort = settings_.receipt.device.port;
    const std::int32_t& TicketWidth = settings_.receipt.ticketWidth;
    const std::string& FiscalPassword = settings_.receipt.fiscalPassword;

    // The customer whose debt the payment button takes.
    TCustomer customer;

    QMenu* mnuPopup = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void btnOperatorClick();
    void btnProdajbaClick();
    void btnPlashtaneClick();
    void btnSpravkiClick();
    void btnOpisClick();
    void btnNomenklaturiClick();
    void MenuItem1Click();
    void MenuItem2Click();
    void MenuItem3Click();
    void btnCloseClick();

    std::unique_ptr<Ui::TMainForm> ui_;
    QString programFile_;
    bool shown_ = false;
};

extern TMainForm* MainForm;

} // namespace rs
