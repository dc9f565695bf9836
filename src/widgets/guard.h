#pragma once

#include "base/error.h"

#include <QApplication>
#include <QObject>

#include <exception>
#include <utility>

namespace rs::ui {

// Shows the general error display without letting a second exception escape.
void reportFailure(const char* message) noexcept;
// Shows the error box for a refusal, the same way.
void reportRefusal(const char* message) noexcept;

// Runs one event handler; a Refusal it throws is shown in the error box, any other exception
// by the general error display, and none goes further, so none ever unwinds through Qt.
template <class F> void guard(F&& handler) noexcept {
    try {
        std::forward<F>(handler)();
    } catch (const Refusal& e) {
        reportRefusal(e.what());
    } catch (const std::exception& e) {
        reportFailure(e.what());
    } catch (...) {
        reportFailure("Unknown error");
    }
}

// Connects a signal to a member handler of the receiver that runs through guard().
template <class Sender, class Signal, class Receiver>
QMetaObject::Connection onEvent(Sender* sender, Signal signal, Receiver* receiver,
                                void (Receiver::*handler)()) {
    return QObject::connect(sender, signal, receiver,
                            [receiver, handler] { guard([&] { (receiver->*handler)(); }); });
}

// The program's application object: the last net for an exception thrown inside an event
// that no handler guard saw.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace rs::ui
