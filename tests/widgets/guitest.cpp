/*
 * Lets tests run modal windows without a user: the constructor installs a runner that shows the
 * dialog and plays the next queued script on it, and the destructor puts the former hooks back.
 * The free functions send keys and clicks to named child widgets and read their state.
 */
#include "widgets/guitest.h"

#include <QPushButton>

namespace rs::test {

GuiTest::GuiTest() {
    previousEnd_ = ui::setEndProgramHook([this] { ++programEnds; });
    previousRunner_ = ui::setModalRunner([this](QDialog& dialog) {
        shown.push_back(dialog.objectName().toStdString());
        if (scripts.empty()) {
            ADD_FAILURE() << "unexpected showing of " << dialog.objectName().toStdString();
            return;
        }
        Script script = std::move(scripts.front());
        // Removed before it runs, so a window opened from within the script takes the next one in
        // the queue.
        scripts.pop_front();
        dialog.show();
        script(dialog);
        // The script itself must close the dialog; one left open is a failure and is hidden.
        if (dialog.isVisible()) {
            ADD_FAILURE() << dialog.objectName().toStdString() << " left open by its script";
            dialog.hide();
        }
    });
}

GuiTest::~GuiTest() {
    // Both installed hooks capture this object and must not outlast it.
    ui::setEndProgramHook(previousEnd_);
    ui::setModalRunner(previousRunner_);
    EXPECT_TRUE(scripts.empty()) << scripts.size() << " expected showing(s) never happened";
}

QString GuiTest::programFile() const {
    return QString::fromStdString(dir.file("routesales"));
}

void typeInto(QWidget& widget, const QString& text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, &widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void type(QWidget& window, const char* box, const QString& text) {
    typeInto(child<QLineEdit>(window, box), text);
}

void enter(QWidget& window, const char* box) {
    QTest::keyClick(&child<QLineEdit>(window, box), Qt::Key_Return);
}

void click(QWidget& window, const char* button) {
    QTest::mouseClick(&child<QPushButton>(window, button), Qt::LeftButton);
}

std::string textOf(QWidget& window, const char* box) {
    return child<QLineEdit>(window, box).text().toStdString();
}

std::string focusOf(QWidget& window) {
    // This is the window's own record of its focused child, which does not require the window to
    // be active on the desktop.
    QWidget* w = window.focusWidget();
    return w ? w->objectName().toStdString() : std::string();
}

} // namespace rs::test
