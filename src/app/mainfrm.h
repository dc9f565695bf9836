#pragma once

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

    std::string COMPort;
    std::int32_t TicketWidth = 30;
    std::string FiscalPassword;
    std::int32_t BackupDays = 14;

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
