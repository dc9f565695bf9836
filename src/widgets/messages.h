#pragma once

#include <QString>

namespace rs::ui {

// The program's title: the program file's name without its extension.
QString programTitle();

// Installs Qt message boxes as the message sink: the error box and the plain message with
// one OK button, the general error display with OK and Cancel.
void installMessageBoxes();

} // namespace rs::ui
