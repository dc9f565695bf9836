#pragma once

#include <QLineEdit>

#include <string>

namespace rs::ui {

// The one-line input field of every window. Enter is consumed and emits enterPressed()
// (the box's action) instead of reaching the dialog; no line break ever enters the text,
// whether typed, pasted, dropped or set.
class InputBox : public QLineEdit {
    Q_OBJECT
public:
    explicit InputBox(QWidget* parent = nullptr);

    // Shows every character as the same mask character ('*').
    void setMasked(bool masked);
    bool isMasked() const { return echoMode() == QLineEdit::Password; }

    // The text as the program keeps texts: UTF-8, characters outside Windows-1251 as "?".
    std::string value() const;
    void setValue(const std::string& utf8);

signals:
    void enterPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace rs::ui
