#pragma once

#include "widgets/form.h"

#include <memory>

namespace Ui {
class TLoginForm;
}

namespace rs {

// The operator login window.
class TLoginForm : public ui::Form {
    Q_OBJECT
public:
    explicit TLoginForm(QWidget* parent = nullptr);
    ~TLoginForm() override;

    // Empties both boxes and shows the window modally; true when an operator logged in
    // during this showing.
    bool Login();

private:
    void FormShow() override;
    void memUserIDKeyPress();
    void memPasswordKeyPress();
    void Button1Click();
    void Button2Click();
    void loginCheck();

    std::unique_ptr<Ui::TLoginForm> ui_;
    bool loggedIn_ = false;
};

extern TLoginForm* LoginForm;

// The login of the program: LoginForm->Login().
bool Login();

} // namespace rs
