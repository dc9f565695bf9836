#include "widgets/guard.h"

#include "base/utils.h"

#include <cstdlib>

namespace rs::ui {

void reportFailure(const char* message) noexcept {
    try {
        showGeneralError(message);
    } catch (...) {
        // The error display itself failed: there is nothing left to tell the user with.
        std::abort();
    }
}

void reportRefusal(const char* message) noexcept {
    try {
        ShowError(message);
    } catch (...) {
        std::abort();
    }
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    guard([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace rs::ui
