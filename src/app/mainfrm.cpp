/*
 * Runs the main menu window and the start sequence of the program. The constructor wires the
 * buttons and the popup menu and reads the settings; the first showing then builds context_,
 * finishes interrupted saves, takes the backup, asks for the login and settles an unfinished
 * receipt, in that order. After that the buttons only open other windows, and those for sales and
 * fiscal reports receive their settings, device or journal path from context_, so they rely on the
 * first showing having run.
 */
#include "app/mainfrm.h"

#include "app/dailybackup.h"
#include "app/loginfrm.h"
#include "app/settings.h"
#include "base/messages.h"
#include "base/paths.h"
#include "fiscal/device.h"
#include "nomenclatures/companydatafrm.h"
#include "nomenclatures/nomenclaturewindows.h"
#include "reports/fiskreportsfrm.h"
#include "reports/reportchoosefrm.h"
#include "sales/customerfrm.h"
#include "sales/salefrm.h"
#include "storage/commit.h"
#include "ui_mainfrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QShowEvent>

namespace rs {

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(const QString& programFile, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TMainForm>()), programFile_(programFile) {
    ui_->setupUi(this);
    setFixedSize(240, 240);
    for (QPushButton* button : {ui_->btnOperator, ui_->btnProdajba, ui_->btnPlashtane,
                                ui_->btnSpravki, ui_->btnNomenklaturi, ui_->btnOpis, ui_->btnClose})
        button->setFont(ui::pixelFont("Arial", 11));
    ui::setBlackText(*this);
    ui::centreOnScreen(*this);

    mnuPopup = new QMenu(this);
    mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
    const char* items[][2] = {
        {"MenuItem1", "Стоки"}, {"MenuItem2", "Клиенти"}, {"MenuItem3", "Данни за фирмата"}};
    for (const auto& [name, caption] : items)
        mnuPopup->addAction(QString::fromUtf8(caption))->setObjectName(QString::fromLatin1(name));
    // The actions are taken by position, so the order of items decides which handler each caption
    // gets: index 0 is MenuItem1, index 2 is MenuItem3. A caption put in between shifts the
    // handlers.
    const QList<QAction*> menuItems = mnuPopup->actions();
    ui::onEvent(menuItems[0], &QAction::triggered, this, &TMainForm::MenuItem1Click);
    ui::onEvent(menuItems[1], &QAction::triggered, this, &TMainForm::MenuItem2Click);
    ui::onEvent(menuItems[2], &QAction::triggered, this, &TMainForm::MenuItem3Click);

    ui::onEvent(ui_->btnOperator, &QPushButton::clicked, this, &TMainForm::btnOperatorClick);
    ui::onEvent(ui_->btnProdajba, &QPushButton::clicked, this, &TMainForm::btnProdajbaClick);
    ui::onEvent(ui_->btnPlashtane, &QPushButton::clicked, this, &TMainForm::btnPlashtaneClick);
    ui::onEvent(ui_->btnSpravki, &QPushButton::clicked, this, &TMainForm::btnSpravkiClick);
    ui::onEvent(ui_->btnOpis, &QPushButton::clicked, this, &TMainForm::btnOpisClick);
    ui::onEvent(ui_->btnNomenklaturi, &QPushButton::clicked, this,
                &TMainForm::btnNomenklaturiClick);
    ui::onEvent(ui_->btnClose, &QPushButton::clicked, this, &TMainForm::btnCloseClick);

    ui::guard([this] { FormCreate(); });
}

TMainForm::~TMainForm() = default;

void TMainForm::FormCreate() {
    // Assigned into the existing member, so COMPort, TicketWidth and FiscalPassword, which refer
    // into settings_, show the values read here.
    settings_ = readSettings(settingsPathFor(programFile_.toStdString()));
    customer.Clear();
    shown_ = false;
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ui::guard([this] { FormShow(); });
}

void TMainForm::FormShow() {
    if (shown_)
        return;
    // Qt sends a show event at each showing, so the flag keeps the start sequence to one run. It
    // is set before the work, since the messages and the login below run while this window is
    // already shown.
    shown_ = true;
    setAppDir(QDir::toNativeSeparators(QFileInfo(programFile_).absolutePath()).toStdString());
    context_ = startupContext(settings_);
    // A save cut off by a kill or a power cut is finished before anything reads the data.
    ui::guard([] {
        // Done before the backup, so that the day's copy is taken after an interrupted save has
        // been dealt with. A refused recovery is reported and the start goes on.
        const RecoveryResult recovery = recoverDirectory(dataDir());
        if (!recovery.refused.empty())
            ShowMessage(std::string("Записът на незавършена промяна в данните не е приложен: ") +
                        recovery.refused);
    });
    if (const auto notTaken = backupAtStart(context_.settings.backupDays))
        ShowMessage(*notTaken);
    // Without a login the start ends here, and the unfinished receipt is not touched.
    if (!Login()) {
        ui::endProgram();
        return;
    }
    // A receipt cut off by a failure, a kill or a power cut is finished before the next sale.
    const auto notice = fiscal::finishAtStart(context_.device(), context_.journalPath());
    // A failure is shown as an error whatever its text; otherwise an empty text means there is
    // nothing to tell.
    if (notice.failed)
        ShowError(notice.text);
    else if (!notice.text.empty())
        ShowMessage(notice.text);
}

void TMainForm::btnOperatorClick() {
    if (!Login())
        ui::endProgram();
}

void TMainForm::btnProdajbaClick() {
    SaleForm->StartSale(context_.receipt);
}

void TMainForm::btnPlashtaneClick() {
    // The customer member outlives each payment, so it is emptied first to keep the previous
    // customer out of this one.
    customer.Clear();
    TakePayment(customer);
}

void TMainForm::btnSpravkiClick() {
    ui::showModal(*ReportChooseForm);
}

void TMainForm::btnOpisClick() {
    FiskReportsForm->ShowReports(context_.device(), context_.journalPath());
}

void TMainForm::btnNomenklaturiClick() {
    // popup returns at once; the choice arrives later through the triggered signals connected in
    // the constructor.
    mnuPopup->popup(QCursor::pos());
}

void TMainForm::MenuItem1Click() {
    ui::showModal(*NomenclatureForm);
}

void TMainForm::MenuItem2Click() {
    ui::showModal(*CustomerNomForm);
}

void TMainForm::MenuItem3Click() {
    ui::showModal(*CompanyDataForm);
}

void TMainForm::btnCloseClick() {
    ui::endProgram();
}

} // namespace rs
