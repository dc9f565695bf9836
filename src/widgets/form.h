#pragma once

#include <QDialog>

#include <initializer_list>

class QFont;
class QShowEvent;

namespace rs::ui {

// The base of every modal window of the program: a fixed-size dialog whose show handler
// runs through guard(), so a failing FormShow is shown and never unwinds through Qt.
class Form : public QDialog {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);

protected:
    // The common set-up, called once after setupUi: the fixed client size, black text and
    // autoDefault off on every button (Enter in a box runs only that box's action).
    void setUpWindow(int width, int height);
    // Runs at every showing.
    virtual void FormShow() {}

    void showEvent(QShowEvent* event) override;
};

// Gives each widget the font.
void setFonts(std::initializer_list<QWidget*> widgets, const QFont& font);

} // namespace rs::ui
