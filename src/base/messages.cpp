/*
 * Routes texts for the user through one replaceable sink, with the standard error stream as
 * fallback. A Failure also asks whether to go on, and a false answer runs the terminate hook or
 * ends the process. Sink and hook are unlocked globals.
 */
#include "base/messages.h"

#include <cstdlib>
#include <iostream>
#include <utility>

namespace rs {

namespace {

MessageSink gSink;
TerminateHook gTerminate;

bool defaultSink(MessageKind kind, const std::string& text) {
    std::cerr << (kind == MessageKind::Info ? "" : "error: ") << text << '\n';
    // With no sink set, a Failure is answered with false, so showGeneralError goes on to end the
    // program.
    return kind != MessageKind::Failure;
}
} // namespace

MessageSink setMessageSink(MessageSink sink) {
    std::swap(sink, gSink);
    return sink;
}

void ShowError(const std::string& message) {
    (gSink ? gSink : defaultSink)(MessageKind::Error, message);
}

void ShowMessage(const std::string& message) {
    (gSink ? gSink : defaultSink)(MessageKind::Info, message);
}

std::string generalErrorText(std::string_view message) {
    std::string text(message);
    if (text.empty() || text.back() != '.')
        text += '.';
    return text +
           "\n\nPress Ok to ignore and risk data corruption.\nPress Cancel to kill the program.";
}

void showGeneralError(std::string_view message) {
    bool goOn = (gSink ? gSink : defaultSink)(MessageKind::Failure, generalErrorText(message));
    if (!goOn) {
        // _Exit runs no destructors or atexit handlers; a hook that returns lets the caller go on.
        if (gTerminate)
            gTerminate();
        else
            std::_Exit(EXIT_FAILURE);
    }
}

TerminateHook setTerminateHook(TerminateHook hook) {
    std::swap(hook, gTerminate);
    return hook;
}

} // namespace rs
