/*
 * Checks the conversions between texts and numbers or dates, and the replaceable clock and message
 * sink. Tables of chosen cases fix the accepted forms and the edges, and large runs compare the
 * results with a slower, independent reference. The random runs use fixed seeds, so a failure can
 * be repeated. Tests that switch the process locale save it first and put it back, because it is
 * shared by all the tests in the process.
 */
#include "base/datetime.h"
#include "base/error.h"
#include "base/platform.h"
#include "base/utils.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace rs {
namespace {

TEST(TextToNumber, ReadsTheDotForm) {
    // Blanks, tabs and line ends around the number are ignored, the point may come first or last,
    // and the exponent's letter may have either case.
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"12.50", 12.5}, {" 12.50 ", 12.5}, {"\t-3\r\n", -3},   {"+4.25", 4.25},
        {"1E2", 100},    {"1e-2", 0.01},    {"2.5E+1", 25},     {".5", 0.5},
        {"5.", 5},       {"0", 0},          {"-0.001", -0.001},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.value) << c.text;
}

// Plain decimals take a shorter way than from_chars: every bit must still be the same, the
// sign of zero too, and at the edges of that way (15 and 16 digits, a point anywhere).
TEST(TextToNumber, GivesFromCharsValueToTheBit) {
    // The fixed seed gives the same 200,000 texts in every run.
    std::mt19937_64 random(20261218);
    for (int k = 0; k < 200'000; ++k) {
        const int digits = 1 + static_cast<int>(random() % 17);
        std::string text = random() % 4 == 0 ? "-" : "";
        // The point may fall before any digit. When the number drawn equals the digit count, the
        // loop ends before writing it and the text has no point: with three digits, 0 gives ".123"
        // and 3 gives "123".
        const int point = static_cast<int>(random() % static_cast<std::uint64_t>(digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        const double got = TextToNumber(text);
        // The sign needs its own check, as -0.0 and 0.0 compare equal.
        ASSERT_EQ(std::signbit(got), std::signbit(expected)) << text;
        ASSERT_EQ(got, expected) << text;
        // from_chars takes no leading plus, so the expected value is the absolute one: "-1.5" is
        // tried again as "+1.5" and must give 1.5.
        ASSERT_EQ(TextToNumber("+" + text.substr(text[0] == '-' ? 1 : 0)), std::fabs(expected))
            << text;
    }
}

TEST(TextToNumber, RefusesEverythingElse) {
    // from_chars on its own would accept "nan" and "inf", so they are listed here. "1e999" is well
    // formed but too large for a double.
    for (const char* text : {"", "   ", "12,50", "1,000.00", "abc", "1.2.3", "--1", "+-1", "1E",
                             "1E+", "E5", ".", "1 2", "0x10", "$10", "nan", "inf", "1e999"})
        EXPECT_THROW(TextToNumber(text), ConversionError) << '"' << text << '"';
}

TEST(TextToNumber, IgnoresTheProcessLocale) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text behind the pointer.
    std::string saved = before ? before : "C";
    // POSIX names first, then the Windows ones (the C runtime there knows both forms).
    bool comma = false;
    for (const char* name : {"bg_BG.UTF-8", "de_DE.UTF-8", "bg-BG", "Bulgarian_Bulgaria.1251",
                             "de-DE", "German_Germany.1252"})
        if (std::setlocale(LC_NUMERIC, name) && *std::localeconv()->decimal_point == ',') {
            comma = true;
            break;
        }
    if (!comma) {
        // Restored before the skip, which leaves the test at once; the loop may have set a locale
        // that turned out to use a point.
        std::setlocale(LC_NUMERIC, saved.c_str());
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    EXPECT_DOUBLE_EQ(TextToNumber("12.5"), 12.5);
    EXPECT_THROW(TextToNumber("12,5"), ConversionError);
    // Writing must keep the point as well, not only reading.
    EXPECT_EQ(NumberToText(2, 12.5), "12.50");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(TextToInt, ReadsEveryForm) {
    // "$", "x" and "0x" introduce hexadecimal, "%" binary and "&" octal: "%101" is 4 + 1 = 5 and
    // "&17" is 8 + 7 = 15. A leading zero alone changes nothing, so "007" is plain 7. Prefixed
    // numbers may fill all 32 bits, which makes "$FFFFFFFF" -1 and "$80000000" the smallest value.
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"42", 42},
        {" 42", 42},
        {"\t 42", 42},
        {"-7", -7},
        {"+7", 7},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$1F", 31},
        {"x10", 16},
        {"X10", 16},
        {"%101", 5},
        {"&17", 15},
        {"$FFFFFFFF", -1},
        {"$80000000", std::numeric_limits<std::int32_t>::min()},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-$10", -16},
        {"007", 7},
        {"0", 0},
        {"999999999", 999999999},
        {"1000000000", 1000000000},
        {"0000000012", 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
}

TEST(TextToInt, RefusesEverythingElse) {
    // Blanks may lead but not follow. "%2" and "&8" use a digit outside their base, and a prefix
    // without digits is no number. The characters "/" and ":" stand directly before "0" and after
    // "9" in ASCII, so they catch a digit test that is one too wide.
    for (const char* text : {"",    " ",   "42 ", "4.0", "2147483648", "-2147483649", "$100000000",
                             "0x",  "$",   "-",   "%2",  "&8",         "1e3",         "\n42",
                             "abc", "--1", "0xG", "12:", "1/",         "12345678:"})
        EXPECT_THROW(TextToInt(text), ConversionError) << '"' << text << '"';
    // The length is limited too: 256 characters are refused although the value is 1, while 255 are
    // still read.
    EXPECT_THROW(TextToInt(std::string(255, ' ') + "1"), ConversionError); // 256 characters
    EXPECT_EQ(TextToInt(std::string(254, ' ') + "1"), 1);
    EXPECT_FALSE(tryTextToInt("x").has_value());
    EXPECT_EQ(tryTextToInt("$10"), 16);
}

// A number too big for the conversion is still a number; text that is none is not.
TEST(TextToInt, TellsANumberOutOfRangeFromText) {
    // "%1" with 32 zeros is 2^32, as is "$100000000". The 300 nines count as a number out of range
    // even though they exceed the length TextToInt accepts.
    for (const std::string& text :
         {std::string("2147483648"), std::string("-2147483649"), std::string(" 99999999999"),
          std::string("+99999999999"), std::string("$100000000"), std::string("0x1FFFFFFFF"),
          std::string("%1") + std::string(32, '0'), std::string("123456789012345678901234567890"),
          std::string(300, '9')})
        EXPECT_TRUE(isIntegerOutOfRange(text)) << '"' << text << '"';
    // Here the value either fits or the text is no number: a trailing blank or letter is enough
    // for that. The last one is refused by TextToInt for its length, but its value 1 is in range.
    for (const std::string& text :
         {std::string("2147483647"), std::string("-2147483648"), std::string("$FFFFFFFF"),
          std::string(""), std::string("x"), std::string("99999999999 "),
          std::string("99999999999x"), std::string("1e20"), std::string("--99999999999"),
          std::string(255, ' ') + "1"})
        EXPECT_FALSE(isIntegerOutOfRange(text)) << '"' << text << '"';
}

TEST(TextToInt64, UsesTheSixtyFourBitRange) {
    EXPECT_EQ(TextToInt64("2147483648"), 2147483648LL);
    EXPECT_EQ(TextToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(TextToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(TextToInt64("$FFFFFFFFFFFFFFFF"), -1);
    // Eight hexadecimal digits give -1 in 32 bits but stay positive here; sixteen are needed to
    // reach the sign bit.
    EXPECT_EQ(TextToInt64("$FFFFFFFF"), 4294967295LL);
    EXPECT_THROW(TextToInt64("9223372036854775808"), ConversionError);
    EXPECT_THROW(TextToInt64(""), ConversionError);
}

TEST(NumberToText, FixedForm) {
    // Exact halves go away from zero, judged by the value the double really holds: 0.125 is exact
    // and gives "0.13", while 2.675 is stored slightly below and gives "2.67". A result of all
    // zeros loses its minus sign, so -0.004 is "0.00".
    struct Case {
        int decimals;
        double value;
        const char* text;
    } cases[] = {
        {2, 12.5, "12.50"},
        {2, 3, "3.00"},
        {2, -1.5, "-1.50"},
        {2, 0.004, "0.00"},
        {2, -0.004, "0.00"},
        {2, 0.1 + 0.2, "0.30"},
        {3, 10, "10.000"},
        {0, 2.5, "3"},
        {0, -2.5, "-3"},
        {2, 0.125, "0.13"},
        {2, 0.375, "0.38"},
        {2, -0.125, "-0.13"},
        {2, 2.675, "2.67"},
        {2, 33.333, "33.33"},
        {2, 1234567.891, "1234567.89"},
        {2, 99.995, "100.00"},
        {2, 1e15, "1000000000000000.00"},
        {4, 0, "0.0000"},
        {2, 3.456, "3.46"},
        // Exact halves, whichever way ties to even would go.
        {2, 0.625, "0.63"},
        {2, 0.875, "0.88"},
        {2, -0.625, "-0.63"},
        {3, 0.0625, "0.063"},
        {3, 1.0625, "1.063"},
        {1, 0.25, "0.3"},
        {1, 0.75, "0.8"},
        {0, 0.5, "1"},
        {0, 1.5, "2"},
        {2, 0.5 * 0.05, "0.03"},                      // a double a little above 0.025
        {2, 2.5 + 0.5 * 0.05, "2.52"},                // a little below 2.525
        {2, 70368744177664.125, "70368744177664.13"}, // beyond the short check
        {6, 0.0000125, "0.000013"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberToText(c.decimals, c.value), c.text) << c.value << " / " << c.decimals;
}

// The fixed text by the value's whole decimal expansion: up when the first digit left out is 5
// or more, an exact half away from zero.
std::string expandedFixedText(int decimals, double value) {
    // Room for the 1000 decimals asked for below, the point and the whole part, which has at most
    // 18 digits in these tests. At the sizes tested the expansion ends well before 1000 places, so
    // nothing is rounded at this step.
    char buf[1200];
    auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, 1000);
    std::string exact(buf, res.ptr);
    // The cut is the place of the first digit left out. For 12.345 with two decimals the point is
    // at 2 and the cut at 5, so "12.34" is kept. With no decimals the text ends before the point,
    // and the cut is the first decimal.
    const std::size_t point = exact.find('.'), cut = point + 1 + std::size_t(decimals);
    std::string digits = exact.substr(0, decimals == 0 ? point : cut);
    // Half away from zero: up when the first digit left out is 5 or more.
    if (exact[cut] >= '5') {
        std::size_t k = digits.size();
        // Carries leftwards: nines become zeros and the point is stepped over until a digit that
        // can be raised is found.
        while (k-- > 0 && (digits[k] == '9' || digits[k] == '.'))
            if (digits[k] == '9')
                digits[k] = '0';
        // The index wraps round to npos when only nines were met, so a new leading digit is
        // needed: "99.99" has become "00.00" and turns into "100.00".
        if (k == std::string::npos)
            digits.insert(digits.begin(), '1');
        else
            ++digits[k];
    }
    // The minus is written only if a digit other than zero is left after rounding.
    if (value < 0 && digits.find_first_not_of("0.") != std::string::npos)
        digits.insert(digits.begin(), '-');
    return digits;
}

// The rounding of an exact half away from zero, checked against the value's whole decimal
// expansion at every half cent up to 100 and half thousandth up to 10, and a step either side.
TEST(NumberToText, FixedFormRoundsExactHalvesAwayFromZero) {
    int checked = 0;
    for (int decimals : {2, 3}) {
        // An odd number over 200 lies midway between two cents: 1 / 200 = 0.005, up to 19999 / 200
        // = 99.995. Over 2000 it is the same for thousandths, from 0.0005 to 9.9995.
        const int scale = decimals == 2 ? 200 : 2000;
        for (int odd = 1; odd < 20'000; odd += 2) {
            const double half = double(odd) / scale;
            // The neighbouring doubles must fall to the proper side, which an added tolerance
            // would spoil; the negative value checks that rounding goes away from zero and not
            // upwards.
            for (double v : {half, std::nextafter(half, 0.0), std::nextafter(half, 1e9), -half}) {
                ASSERT_EQ(NumberToText(decimals, v), expandedFixedText(decimals, v)) << v;
                ++checked;
            }
        }
    }
    // Two settings, four values and the 10,000 odd numbers below 20,000: this shows that the loops
    // ran in full.
    EXPECT_EQ(checked, 2 * 4 * 10'000);
}

// Values of every size the money columns and the totals meet, both sides of where the short
// path gives way to the long one, each checked against the whole decimal expansion.
TEST(NumberToText, FixedFormMatchesTheWholeExpansionAtEverySize) {
    std::mt19937_64 random(20261218);
    // Together these give sizes from 1e-7 to just under 1e18.
    std::uniform_real_distribution<double> exponent(-7, 17), unit(1, 10);
    // Whole cents, up to a thousand million units either way after the division by 100.
    std::uniform_int_distribution<std::int64_t> cents(-100'000'000'000, 100'000'000'000);
    for (int decimals = 0; decimals <= 4; ++decimals) {
        for (int k = 0; k < 20'000; ++k) {
            const double scaled = unit(random) * std::pow(10.0, exponent(random));
            const double money = double(cents(random)) / 100;
            const double sum = money * 3 + 0.1; // as totals gather rounding errors
            // Multiplied by 10 to the power of decimals, this lies between a tenth of 2^52 and
            // 2^52, the size from which a double has no bits left for a fraction.
            const double edge = std::ldexp(unit(random), 52) / std::pow(10.0, decimals) / 10;
            for (double v : {scaled, -scaled, money, sum, edge, std::nextafter(edge, 0.0)})
                ASSERT_EQ(NumberToText(decimals, v), expandedFixedText(decimals, v))
                    << v << " / " << decimals;
        }
    }
}

TEST(NumberToText, GeneralForm) {
    // A decimals argument of -1 selects the general form: at most 15 significant digits, no
    // trailing zeros, and an exponent for very large or small values. Fifteen digits hide the
    // error in 0.1 + 0.2, but they do not keep every bit, so the reading back below allows a
    // relative difference of 1e-14.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {12.5, "12.5"},     {3, "3"},
        {0.1, "0.1"},       {1.0 / 3, "0.333333333333333"},
        {10, "10"},         {2.5, "2.5"},
        {-7.25, "-7.25"},   {0, "0"},
        {-0.0, "0"},        {12.50, "12.5"},
        {7.5, "7.5"},       {10 - 2.5, "7.5"},
        {0.1 + 0.2, "0.3"}, {123456789012345.0, "123456789012345"},
        {1e20, "1E+20"},    {0.000001, "1E-6"},
        {0.0001, "0.0001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberToText(-1, c.value), c.text) << c.value;
    // Texts in the general form read back to the same value.
    for (double v : {12.5, 1.0 / 3, 1e20, 0.000001, -42.125})
        EXPECT_NEAR(TextToNumber(NumberToText(-1, v)), v, std::fabs(v) * 1e-14);
}

TEST(DateTimeToText, FixedForm) {
    EXPECT_EQ(DateTimeToText({2024, 3, 5, 14, 7, 9}), "05.03.2024 14:07:09");
    EXPECT_EQ(DateTimeToText({2025, 1, 1, 0, 0, 0}), "01.01.2025 00:00:00");
    // The year is filled up to four digits, so the text keeps its length.
    EXPECT_EQ(DateTimeToText({999, 12, 31, 23, 59, 59}), "31.12.0999 23:59:59");
}

TEST(DateTimeText, ReadsBackWhatDateTimeToTextWrites) {
    // The form must match exactly, with two-digit days and a space before the time, and the day
    // must exist: 29 February is accepted in 2024 but not in 2025.
    const std::pair<const char*, std::optional<DateTime>> cases[] = {
        {"05.03.2024 14:07:09", DateTime{2024, 3, 5, 14, 7, 9}},
        {"29.02.2024 00:00:00", DateTime{2024, 2, 29, 0, 0, 0}},
        {"31.12.0999 23:59:59", DateTime{999, 12, 31, 23, 59, 59}},
        {"29.02.2025 00:00:00", std::nullopt}, // no such day
        {"31.04.2025 10:00:00", std::nullopt},
        {"05.03.2024 24:00:00", std::nullopt},
        {"5.03.2024 14:07:09", std::nullopt},
        {"05.03.2024T14:07:09", std::nullopt},
        {"05.03.2024 14:07", std::nullopt},
        {"05.03.2024 14:07:0x", std::nullopt},
        {"", std::nullopt},
    };
    for (auto [text, moment] : cases)
        EXPECT_EQ(parseDateTimeText(text), moment) << text;
}

// The day alone, as the archive dates its rows: what follows a space is not read.
TEST(DateTimeText, ReadsTheDayAloneWhenAskedTo) {
    // The last text has points in its time and still passes, since nothing after the space is
    // looked at.
    for (const char* text : {"05.03.2024 14:07:09", "05.03.2024", "05.03.2024 14.07.09"})
        EXPECT_EQ(parseDateTimeText(text, DateTimeReading::DayOnly),
                  (DateTime{2024, 3, 5, 0, 0, 0}))
            << text;
    // The day is checked as strictly as in the full reading, and if anything follows it, a space
    // has to come first: the "T" is refused.
    for (const char* bad : {"29.02.2025 00:00:00", "00.03.2024", "05.03.2024T14:07:09",
                            "5.03.2024 14:07:09", "05.03.202", ""})
        EXPECT_EQ(parseDateTimeText(bad, DateTimeReading::DayOnly), std::nullopt) << bad;
    // Moments compare in order of time: the last second of a day comes before the next midnight.
    EXPECT_LT((DateTime{2024, 3, 5, 23, 59, 59}), (DateTime{2024, 3, 6, 0, 0, 0}));
}

TEST(IsoDate, ReadsDaysAndWritesSortableTexts) {
    EXPECT_EQ(parseIsoDate("2025-03-05"), (DateTime{2025, 3, 5, 0, 0, 0}));
    EXPECT_EQ(parseIsoDate("2024-02-29"), (DateTime{2024, 2, 29, 0, 0, 0}));
    // 1900 can be divided by 100 but not by 400, so it has no 29 February. Year 999 is refused
    // here, although the dotted form above reads it.
    for (const char* bad : {"2025-02-29", "2025-13-01", "2025-00-10", "2025-3-05", "05.03.2025",
                            "2025-03-05 ", "20250305", "1900-02-29", "0999-12-31"})
        EXPECT_EQ(parseIsoDate(bad), std::nullopt) << bad;
    EXPECT_EQ(isoDate({2025, 3, 5, 14, 7, 9}), "2025-03-05");
    EXPECT_EQ(isoDateTime({2025, 3, 5, 14, 7, 9}), "2025-03-05 14:07:09");
    // The time of day is dropped, so the result is the midnight that ends the given day, across
    // the ends of months and years too.
    EXPECT_EQ(nextDay({2025, 3, 5, 14, 7, 9}), (DateTime{2025, 3, 6, 0, 0, 0}));
    EXPECT_EQ(nextDay({2024, 2, 28, 0, 0, 0}), (DateTime{2024, 2, 29, 0, 0, 0}));
    EXPECT_EQ(nextDay({2025, 2, 28, 0, 0, 0}), (DateTime{2025, 3, 1, 0, 0, 0}));
    EXPECT_EQ(nextDay({2025, 12, 31, 0, 0, 0}), (DateTime{2026, 1, 1, 0, 0, 0}));
}

#ifndef _WIN32 // Windows takes the user's short date, whatever the C library's locale
TEST(ShortDate, FollowsTheTimeLocale) {
    const char* before = std::setlocale(LC_TIME, nullptr);
    std::string saved = before ? before : "C";
    std::setlocale(LC_TIME, "C");
    // The C locale's own short date would be month first with slashes; the program's dotted form
    // is expected in its place.
    EXPECT_EQ(platform::shortDateText({2025, 3, 5, 14, 7, 9}), "05.03.2025");
    EXPECT_EQ(platform::shortDateText({2024, 12, 31, 0, 0, 0}), "31.12.2024");
    // setlocale returns null when the locale is not installed, and this check is then left out.
    if (std::setlocale(LC_TIME, "en_US.UTF-8")) {
        EXPECT_EQ(platform::shortDateText({2025, 3, 5, 0, 0, 0}), "03/05/2025");
    }
    std::setlocale(LC_TIME, saved.c_str());
}
#endif

TEST(Now, FollowsTheReplaceableClock) {
    {
        // The block ends this clock's life before Now() is called again below.
        test::FixedClock clock({2024, 12, 14, 9, 5, 7});
        EXPECT_EQ(DateTimeToText(Now()), "14.12.2024 09:05:07");
    }
    DateTime real = Now();
    EXPECT_GE(real.year, 2024);
}

TEST(Messages, GoThroughTheSink) {
    test::MessageRecorder rec;
    ShowError("Грешен код или парола!");
    ShowMessage("Готово");
    // An assertion that ends the test, because the lines below index into the list.
    ASSERT_EQ(rec.messages.size(), 2u);
    EXPECT_EQ(rec.messages[0].kind, MessageKind::Error);
    EXPECT_EQ(rec.messages[0].text, "Грешен код или парола!");
    EXPECT_EQ(rec.messages[1].kind, MessageKind::Info);
    EXPECT_EQ(rec.messages[1].text, "Готово");
}

TEST(GeneralError, WordingAndAnswers) {
    // A full stop is added only where the text has none: "Done." keeps its single one.
    EXPECT_EQ(generalErrorText("Grid file doesn't exists"),
              "Grid file doesn't exists.\n\nPress Ok to ignore and risk data corruption.\n"
              "Press Cancel to kill the program.");
    EXPECT_EQ(generalErrorText("Done."),
              "Done.\n\nPress Ok to ignore and risk data corruption.\nPress Cancel to kill the "
              "program.");
    test::MessageRecorder rec;
    // The answers are used in turn. True stands for OK and lets the program go on; false stands
    // for Cancel and asks for its end, which the recorder counts so that the test can continue.
    rec.failureAnswers = {true, false};
    showGeneralError("first");
    EXPECT_EQ(rec.terminations, 0);
    showGeneralError("second");
    EXPECT_EQ(rec.terminations, 1);
    EXPECT_EQ(rec.texts(MessageKind::Failure).size(), 2u);
}

} // namespace
} // namespace rs
