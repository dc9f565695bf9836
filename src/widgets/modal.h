#pragma once

#include <QFont>

#include <functional>

class QDialog;
class QWidget;

namespace rs::ui {

// Every modal showing of a window goes through showModal. The runner is exec() unless a
// test installed a scripted one, which drives the window and returns when it is closed.
using ModalRunner = std::function<void(QDialog& dialog)>;
void showModal(QDialog& dialog);
ModalRunner setModalRunner(ModalRunner runner); // returns the previous; empty restores exec()

// Ends the program: the message loop finishes once control is back in it (so a request made
// before the loop has started still counts). Tests replace it to observe the request.
using EndProgramHook = std::function<void()>;
void endProgram();
EndProgramHook setEndProgramHook(EndProgramHook hook); // returns the previous; empty restores

// Turns autoDefault off on every push button of the window, so that Enter in a box runs
// only that box's action and never presses a button as well.
void disableAutoDefault(QWidget& window);

// A font of the given family with a character height in pixels (not points).
QFont pixelFont(const char* family, int pixels, bool bold = false);

// Black text for every given widget.
void setBlackText(QWidget& widget);

// Moves a top-level window to the centre of its screen.
void centreOnScreen(QWidget& window);

} // namespace rs::ui
