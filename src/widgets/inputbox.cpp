/*
 * A one-line text box that strips line breaks, can mask its text and signals Enter. Text enters as
 * UTF-8 through setValue and leaves through value, which passes it through text::toRepertoire.
 */
#include "widgets/inputbox.h"

#include "base/text.h"

#include <QKeyEvent>
#include <QProxyStyle>
#include <QValidator>

namespace rs::ui {

namespace {

// Line breaks are dropped here because every way text reaches a QLineEdit (typing, paste,
// drag and drop, the context menu) passes the validator.
class NoLineBreaks : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        qsizetype before = input.size();
        input.remove(QLatin1Char('\r'));
        input.remove(QLatin1Char('\n'));
        input.remove(QChar(QChar::LineSeparator));
        input.remove(QChar(QChar::ParagraphSeparator));
        // The cursor moves back by the number of characters removed: at 6 in "ab\r\ncd" it becomes
        // 4.
        pos = std::max(0, pos - static_cast<int>(before - input.size()));
        return Acceptable;
    }
};

class MaskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

InputBox::InputBox(QWidget* parent) : QLineEdit(parent) {
    setValidator(new NoLineBreaks(this));
}

void InputBox::setMasked(bool masked) {
    // Masking twice must not create a second style.
    if (masked && !dynamic_cast<MaskStyle*>(style())) {
        auto* maskStyle = new MaskStyle;
        // setStyle does not take ownership, so the box is made the parent and deletes the style
        // with itself.
        maskStyle->setParent(this);
        setStyle(maskStyle);
    }
    setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

std::string InputBox::value() const {
    return text::toRepertoire(text().toStdString());
}

void InputBox::setValue(const std::string& utf8) {
    setText(QString::fromStdString(utf8));
}

void InputBox::keyPressEvent(QKeyEvent* event) {
    // Covers the main and keypad keys. The event ends here, so it does not reach a dialog's
    // default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        emit enterPressed();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace rs::ui
