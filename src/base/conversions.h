#pragma once

// Number texts, independent of the machine's locale: "." is the decimal separator,
// whatever the regional settings say.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rs {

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
// True when the text has the form of that conversion but a value beyond its range (outside
// the signed range in decimal, beyond 32 bits in the other bases), whatever its length.
bool isIntegerOutOfRange(std::string_view text);
// The same rules with the 64-bit signed range.
std::int64_t TextToInt64(std::string_view text);

// decimals >= 0: fixed form with exactly that many decimals (an exact half rounds away
// from zero; a value that rounds to zero has no "-"). decimals == -1: the shortest text
// with at most 15 significant digits, no trailing zeros (exponent form, as 1E+20, only
// for magnitudes of 1E15 and above or below 1E-5). Never fails.
std::string NumberToText(int decimals, double value);

} // namespace rs
