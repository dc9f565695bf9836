#pragma once

// The message sink behind every box the user sees, and the general error display.

#include <functional>
#include <string>
#include <string_view>

namespace rs {

enum class MessageKind {
    Error,   // correctable error: error icon, one OK button
    Info,    // plain message, one OK button
    Failure, // general error display: OK continues, Cancel ends the program
};

// Shows a message and returns the answer: true for OK. The GUI installs message boxes,
// tests a recorder, the data tool prints to stderr (the default).
using MessageSink = std::function<bool(MessageKind kind, const std::string& text)>;
MessageSink setMessageSink(MessageSink sink); // returns the previous sink

// The modal error box with one OK button through which every correctable error goes.
void ShowError(const std::string& message);
// The plain modal message with one OK button.
void ShowMessage(const std::string& message);

// The text of the general error display for an error message.
std::string generalErrorText(std::string_view message);
// Shows the general error display; when the user answers Cancel the program ends at once
// (through the terminate hook).
void showGeneralError(std::string_view message);
// What ends the program at once; tests replace it. Returns the previous hook.
using TerminateHook = std::function<void()>;
TerminateHook setTerminateHook(TerminateHook hook);

} // namespace rs
