/*
 * Gives dialogs their fixed size and common look, and runs FormShow at each showing.
 */
#include "widgets/form.h"

#include "widgets/guard.h"
#include "widgets/modal.h"

#include <QFont>

namespace rs::ui {

Form::Form(QWidget* parent) : QDialog(parent) {}

void Form::setUpWindow(int width, int height) {
    setFixedSize(width, height);
    setBlackText(*this);
    disableAutoDefault(*this);
}

void Form::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs after QDialog's own handling; guard() stops exceptions from FormShow here.
    guard([this] { FormShow(); });
}

void setFonts(std::initializer_list<QWidget*> widgets, const QFont& font) {
    for (QWidget* w : widgets)
        w->setFont(font);
}

} // namespace rs::ui
