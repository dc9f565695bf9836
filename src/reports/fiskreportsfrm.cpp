#include "reports/fiskreportsfrm.h"

#include "base/messages.h"
#include "ui_fiskreportsfrm.h"
#include "widgets/guard.h"

namespace rs {

TFiskReportsForm* FiskReportsForm = nullptr;

TFiskReportsForm::TFiskReportsForm(QWidget* parent)
    : ui::Form(parent), ui_(std::make_unique<Ui::TFiskReportsForm>()) {
    ui_->setupUi(this);
    setUpWindow(240, 287);

    ui::onEvent(ui_->btnDnevenOt4et, &QPushButton::clicked, this,
                &TFiskReportsForm::btnDnevenOt4etClick);
    ui::onEvent(ui_->btnMese4enOt4et, &QPushButton::clicked, this,
                &TFiskReportsForm::btnMese4enOt4etClick);
    ui::onEvent(ui_->btnFinansovOt4et, &QPushButton::clicked, this,
                &TFiskReportsForm::btnFinansovOt4etClick);
    ui::onEvent(ui_->btnClose, &QPushButton::clicked, this, &TFiskReportsForm::btnCloseClick);
}

TFiskReportsForm::~TFiskReportsForm() = default;

void TFiskReportsForm::FormShow() {
    ui_->btnDnevenOt4et->setFocus();
}

void TFiskReportsForm::btnDnevenOt4etClick() {
    ShowMessage("Pe4at na dneven ot4et");
}

void TFiskReportsForm::btnMese4enOt4etClick() {
    ShowMessage("Pe4at na mese4en ot4et");
}

void TFiskReportsForm::btnFinansovOt4etClick() {
    ShowMessage("Pe4at na finansov ot4et");
}

void TFiskReportsForm::btnCloseClick() {
    reject();
}

} // namespace rs
