#pragma once

// Shared helpers: the message sink with ShowError, number and date-time texts.
// Every conversion here is independent of the machine's locale: "." is the decimal
// separator, whatever the regional settings say.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rs {

class Table;

// ---- number and date-time texts ----

// The number written with "." as decimal separator: optional sign, digits, optional "."
// with digits, optional exponent; blanks (code 32 and below) around it are ignored.
// Throws ConversionError for anything else, the empty text and "12,50" included.
double TextToNumber(std::string_view text);

// The plain integer conversion: leading spaces and TABs skipped, optional sign, optional
// base prefix ("$", "x", "X", "0x", "0X" hexadecimal; "%" binary; "&" octal), then digits
// up to the end. Decimal must fit the signed range; other bases may use all bits and are
// taken as signed ($FFFFFFFF is -1). Throws ConversionError otherwise, and for texts of 256
// characters or more.
std::int32_t TextToInt(std::string_view text);
// The same conversion without an exception: nullopt when the text is not such an integer.
std::optional<std::int32_t> tryTextToInt(std::string_view text);
// The same rules with the 64-bit signed range.
std::int64_t TextToInt64(std::string_view text);

// decimals >= 0: fixed form with exactly that many decimals (an exact half rounds away
// from zero; a value that rounds to zero has no "-"). decimals == -1: the shortest text
// with at most 15 significant digits, no trailing zeros (exponent form, as 1E+20, only
// for magnitudes of 1E15 and above or below 1E-5). Never fails.
std::string NumberToText(int decimals, double value);

struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The current local date and time; tests may replace the clock.
DateTime Now();
using Clock = std::function<DateTime()>;
Clock setClock(Clock clock); // returns the previous one; an empty clock restores the system's

// "dd.mm.yyyy HH:nn:ss" with the time separator of the regional settings (a colon).
std::string DateTimeToText(const DateTime& value);

// ---- messages ----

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
// The report print button's placeholder: a fixed message; the table is not used.
void PrintGrid(const Table& table);

// The text of the general error display for an error message.
std::string generalErrorText(std::string_view message);
// Shows the general error display; when the user answers Cancel the program ends at once
// (through the terminate hook).
void showGeneralError(std::string_view message);
// What ends the program at once; tests replace it. Returns the previous hook.
using TerminateHook = std::function<void()>;
TerminateHook setTerminateHook(TerminateHook hook);

} // namespace rs
