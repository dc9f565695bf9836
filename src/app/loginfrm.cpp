/*
 * Shows the modal login window and reports whether an operator was accepted. Enter in the code box
 * moves on to the password box; Enter there or the OK button runs loginCheck, which hands the
 * typed texts to LoginCheck. loggedIn_ carries the outcome from the modal run back to Login.
 */
#include "app/loginfrm.h"

#include "app/login.h"
#include "base/utils.h"
#include "ui_loginfrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

namespace rs {

TLoginForm* LoginForm = nullptr;

TLoginForm::TLoginForm(QWidget* parent)
    : ui::Form(parent), ui_(std::make_unique<Ui::TLoginForm>()) {
    ui_->setupUi(this);
    setUpWindow(240, 96);
    ui::setFonts({ui_->lblUserID, ui_->lblPassword, ui_->memUserID, ui_->memPassword},
                 ui::pixelFont("Arial", 11));
    ui::setFonts({ui_->btnOk, ui_->btnCancel}, ui::pixelFont("Arial", 13));
    ui_->memPassword->setMasked(true);

    ui::onEvent(ui_->memUserID, &ui::InputBox::enterPressed, this, &TLoginForm::memUserIDKeyPress);
    ui::onEvent(ui_->memPassword, &ui::InputBox::enterPressed, this,
                &TLoginForm::memPasswordKeyPress);
    ui::onEvent(ui_->btnOk, &QPushButton::clicked, this, &TLoginForm::Button1Click);
    ui::onEvent(ui_->btnCancel, &QPushButton::clicked, this, &TLoginForm::Button2Click);
}

TLoginForm::~TLoginForm() = default;

bool TLoginForm::Login() {
    ui_->memUserID->clear();
    ui_->memPassword->clear();
    // Cleared before each showing, so that an earlier login does not count when this showing ends
    // without one.
    loggedIn_ = false;
    ui::showModal(*this);
    return loggedIn_;
}

void TLoginForm::FormShow() {
    ui_->memUserID->setFocus();
}

void TLoginForm::memUserIDKeyPress() {
    ui_->memPassword->setFocus();
}

void TLoginForm::memPasswordKeyPress() {
    // Only the Enter path asks for the code this way; from the OK button an empty code goes to
    // LoginCheck, which refuses it.
    if (ui_->memUserID->text().isEmpty()) {
        ShowError("Въведете код на потребителя!");
        ui_->memUserID->setFocus();
        return;
    }
    loginCheck();
}

void TLoginForm::Button1Click() {
    loginCheck();
}

void TLoginForm::Button2Click() {
    loggedIn_ = false;
    reject();
}

void TLoginForm::loginCheck() {
    const LoginResult result = LoginCheck(ui_->memUserID->value(), ui_->memPassword->value());
    for (const std::string& error : result.errors)
        ShowError(error);
    if (result.accepted) {
        loggedIn_ = true;
        accept();
        return;
    }
    // A refusal leaves the window open with both texts kept, ready for another try.
    ui_->memUserID->setFocus();
}

bool Login() {
    return LoginForm->Login();
}

} // namespace rs
