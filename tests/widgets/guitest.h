#pragma once

// A window test: a temporary application directory, recorded messages, an observed end
// of the program, and a queue of scripts that play the modal showings in turn.

#include "support/testsupport.h"
#include "widgets/modal.h"

#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

namespace rs::test {

class GuiTest : public ::testing::Test {
protected:
    using Script = std::function<void(QDialog&)>;

    GuiTest();
    ~GuiTest() override;

    // The program file the windows take their settings and directories from.
    QString programFile() const;

    TempAppDir dir;
    MessageRecorder messages;
    int programEnds = 0;
    std::deque<Script> scripts;     // one per expected modal showing, in order
    std::vector<std::string> shown; // the object names of the windows shown modally

private:
    ui::EndProgramHook previousEnd_;
    ui::ModalRunner previousRunner_;
};

// The named child, failing the test when it is missing.
template <class T> T& child(QWidget& window, const char* name) {
    T* w = window.findChild<T*>(QString::fromLatin1(name));
    if (!w) {
        ADD_FAILURE() << "no " << name << " in " << window.objectName().toStdString();
        throw std::runtime_error("missing widget");
    }
    return *w;
}

// Types the text key by key (QTest::keyClicks takes Latin-1 only).
void typeInto(QWidget& widget, const QString& text);
void type(QWidget& window, const char* box, const QString& text);
void enter(QWidget& window, const char* box);
void click(QWidget& window, const char* button);
std::string textOf(QWidget& window, const char* box);
// The object name of the window's focus widget.
std::string focusOf(QWidget& window);

} // namespace rs::test
