#include "base/conversions.h"

#include "base/error.h"

#include "base/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace rs {

namespace {

[[noreturn]] void notFloat(std::string_view text) {
    throw ConversionError("'" + std::string(text) + "' is not a valid floating point value");
}

[[noreturn]] void notInteger(std::string_view text) {
    throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Integer conversion with the signed range of `bits` bits; nullopt when the text is not one.
// `outOfRange`, when given, is set for a text of the right form whose value the range
// cannot hold: a reader may tell such a number from text that is no number at all.
std::optional<std::int64_t> parseInteger(std::string_view text, int bits,
                                         bool* outOfRange = nullptr) {
    // Most cells are a few plain digits, which no range can refuse: read them at once.
    if (!text.empty() && text.size() <= 9) {
        std::int64_t plain = 0;
        bool digits = true;
        for (char c : text) {
            digits = digits && isDigit(c);
            plain = plain * 10 + (c - '0');
        }
        if (digits)
            return plain;
    }
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < text.size()) {
        char c = text[i];
        if (c == '$' || c == 'x' || c == 'X') {
            base = 16;
            ++i;
        } else if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            base = 16;
            i += 2;
        } else if (c == '%') {
            base = 2;
            ++i;
        } else if (c == '&') {
            base = 8;
            ++i;
        }
    }
    if (i >= text.size())
        return std::nullopt;
    const std::uint64_t maxUnsigned =
        bits == 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
    const std::uint64_t maxDecimal = (std::uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
    const std::uint64_t limit = base == 10 ? maxDecimal : maxUnsigned;
    // value * base + digit stays within the limit while value is below the limit's leading
    // part, or equal to it with a digit not above the limit's last: divided once, not per digit.
    const auto b = static_cast<std::uint64_t>(base);
    const std::uint64_t cutoff = limit / b, lastDigit = limit % b;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int d = text::hexDigitValue(text[i]);
        if (d < 0 || d >= base)
            return std::nullopt;
        auto ud = static_cast<std::uint64_t>(d);
        if (overflow || value > cutoff || (value == cutoff && ud > lastDigit))
            overflow = true;
        else
            value = value * b + ud;
    }
    if (overflow && outOfRange)
        *outOfRange = true;
    if (overflow || (text.size() >= 256 && text::length(text) >= 256))
        return std::nullopt;
    if (base != 10 && bits < 64 && value > (std::uint64_t{1} << (bits - 1)) - 1)
        value |= ~maxUnsigned; // all bits used: the top bit is the sign
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

// Adds one unit in the last place to a string of decimal digits (and an optional ".").
void incrementDigits(std::string& digits) {
    for (std::size_t k = digits.size(); k-- > 0;) {
        if (digits[k] == '.')
            continue;
        if (digits[k] != '9') {
            ++digits[k];
            return;
        }
        digits[k] = '0';
    }
    digits.insert(digits.begin(), '1');
}

// Whether `magnitude` lies exactly halfway between two texts of `decimals` decimals and
// `digits`, its text by to_chars, is the lower one. (The money columns' common case never comes
// here: shortFixedForm makes it.)
bool tookLowerOfTie(int decimals, double magnitude, const std::string& digits) {
    // A tie shows as a 5 followed only by zeros in a longer exact expansion.
    char exact[600];
    auto ex = std::to_chars(exact, exact + sizeof exact, magnitude, std::chars_format::fixed,
                            decimals + 60);
    std::string_view longer(exact, static_cast<std::size_t>(ex.ptr - exact));
    std::size_t tiePos = longer.size() - 60;
    return longer[tiePos] == '5' &&
           longer.find_first_not_of('0', tiePos + 1) == std::string_view::npos &&
           std::string_view(digits) == longer.substr(0, decimals == 0 ? tiePos - 1 : tiePos);
}

// The text of value rounded to `decimals` (at most 3) decimals, an exact half away from zero,
// when value x 10^decimals stays below 2^52: the money columns' common case, in integer
// arithmetic. Empty otherwise.
std::string shortFixedForm(int decimals, double value) {
    static constexpr double kScale[] = {1, 10, 100, 1000};
    if (decimals > 3 || !(std::fabs(value) * kScale[decimals] < 0x1p52))
        return {};
    const double magnitude = std::fabs(value);
    // The product and, exactly, what its rounding left out: together the exact scaled value.
    const double scaled = magnitude * kScale[decimals];
    const double lost = std::fma(magnitude, kScale[decimals], -scaled);
    const double whole = std::floor(scaled);
    // Below 2^52 the fraction and its distance from a half are exact, and a nonzero distance
    // is larger than what the rounding left out: only an exact half asks what was left out.
    const double fraction = scaled - whole;
    const bool up = fraction > 0.5 || (fraction == 0.5 && lost >= 0);
    const std::uint64_t units = static_cast<std::uint64_t>(whole) + (up ? 1 : 0);
    char buf[32];
    char* end = buf + sizeof buf;
    char* at = end;
    std::uint64_t rest = units;
    for (int d = 0; d < decimals; ++d) {
        *--at = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    if (decimals > 0)
        *--at = '.';
    do {
        *--at = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    if (value < 0 && units > 0)
        *--at = '-';
    return std::string(at, end);
}

std::string fixedForm(int decimals, double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    if (std::string shortText = shortFixedForm(decimals, value); !shortText.empty())
        return shortText;
    double magnitude = std::fabs(value);
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, decimals);
    std::string digits(buf, res.ptr);
    // to_chars breaks exact ties to even; money texts round an exact half away from zero.
    if (tookLowerOfTie(decimals, magnitude, digits))
        incrementDigits(digits);
    if (value < 0 && digits.find_first_not_of("0.") != std::string::npos)
        digits.insert(digits.begin(), '-');
    return digits;
}

std::string generalForm(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    if (value == 0)
        return "0";
    double magnitude = std::fabs(value);
    char buf[64];
    std::to_chars_result res;
    if (magnitude >= 1e15 || magnitude < 1e-5)
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    else
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string s(buf, res.ptr);
    auto e = s.find('e');
    if (e != std::string::npos) {
        // Scientific form: drop trailing zeros of the mantissa, upper-case E, no exponent padding.
        std::string mantissa = s.substr(0, e);
        std::string exponent = s.substr(e + 1);
        if (mantissa.find('.') != std::string::npos) {
            mantissa.erase(mantissa.find_last_not_of('0') + 1);
            if (mantissa.back() == '.')
                mantissa.pop_back();
        }
        char sign = exponent[0];
        exponent.erase(0, 1);
        exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
        s = mantissa + "E" + sign + exponent;
    }
    return s;
}

} // namespace

double TextToNumber(std::string_view input) {
    std::string_view s = text::trim(input);
    std::size_t i = 0;
    // The mantissa's digits as one whole number as they are passed (exact up to 15 of them).
    std::uint64_t whole = 0;
    auto digitsAt = [&](std::size_t& k) {
        std::size_t from = k;
        for (; k < s.size() && isDigit(s[k]); ++k)
            whole = whole * 10 + static_cast<std::uint64_t>(s[k] - '0');
        return k - from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t mantissaDigits = digitsAt(i);
    std::size_t fraction = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = digitsAt(i);
        mantissaDigits += fraction;
    }
    if (mantissaDigits == 0)
        notFloat(input);
    const bool exponent = i < s.size() && (s[i] == 'e' || s[i] == 'E');
    if (exponent) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (digitsAt(i) == 0) // `whole` is not used past an exponent
            notFloat(input);
    }
    if (i != s.size())
        notFloat(input);
    // A plain decimal of at most 15 digits and no exponent (every amount the program writes):
    // its digits make an integer below 2^53 and 10^fraction is exact too, so their quotient,
    // rounded once, is what from_chars gives.
    if (mantissaDigits <= 15 && !exponent) {
        static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double value = static_cast<double>(whole) / kPowers[fraction];
        return s[0] == '-' ? -value : value;
    }
    // from_chars takes no "+" and is locale-independent.
    std::string_view body = s[0] == '+' ? s.substr(1) : s;
    double value = 0;
    auto res = std::from_chars(body.data(), body.data() + body.size(), value);
    if (res.ec == std::errc::result_out_of_range)
        notFloat(input);
    if (res.ec != std::errc() || res.ptr != body.data() + body.size())
        notFloat(input);
    return value;
}

std::int32_t TextToInt(std::string_view text) {
    auto v = parseInteger(text, 32);
    if (!v)
        notInteger(text);
    return static_cast<std::int32_t>(*v);
}

std::optional<std::int32_t> tryTextToInt(std::string_view text) {
    auto v = parseInteger(text, 32);
    if (!v)
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

bool isIntegerOutOfRange(std::string_view text) {
    bool outOfRange = false;
    parseInteger(text, 32, &outOfRange);
    return outOfRange;
}

std::int64_t TextToInt64(std::string_view text) {
    auto v = parseInteger(text, 64);
    if (!v)
        notInteger(text);
    return *v;
}

std::string NumberToText(int decimals, double value) {
    if (decimals < 0)
        return generalForm(value);
    return fixedForm(std::min(decimals, 18), value);
}

} // namespace rs
