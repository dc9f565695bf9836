/*
 * Checks the spelling of amounts in Bulgarian words. AmountInWords rounds to hundredths, adds the
 * sign and the currency words, and refuses values outside its range; NumberWords spells a whole
 * number with a given gender and start level. The expected strings are exact, double spaces
 * included, because they are printed as they stand. A change to the scale words or to the joining
 * word therefore shows up in many cases at once.
 */
#include "printing/numwords.h"

#include "base/error.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace rs {
namespace {

struct AmountCase {
    double value;
    const char* words;
};

TEST(AmountInWords, WorkedExamples) {
    // The singular is used only for exactly 1, so 21 takes the plural. The double space comes from
    // a scale word's own trailing space and the one put before the currency word. In 2.01 the last
    // letter is Latin, so retyping that string in Cyrillic makes the case fail.
    const AmountCase cases[] = {
        {0, "НУЛА ЛЕВА"},
        {0.01, "НУЛА ЛЕВА И ЕДНА СТОТИНКА"},
        {1, "ЕДИН ЛЕВ"},
        {1.01, "ЕДИН ЛЕВ И ЕДНА СТОТИНКА"},
        {2.01, "ДВА ЛЕВА И ЕДНА СТОТИНКA"}, // Latin A
        {12.13, "ДВАНАДЕСЕТ ЛЕВА И ТРИНАДЕСЕТ СТОТИНКИ"},
        {21.21, "ДВАДЕСЕТ И ЕДИН ЛЕВА И ДВАДЕСЕТ И ЕДНА СТОТИНКИ"},
        {100, "СТО  ЛЕВА"},
        {101, "СТО И ЕДИН ЛЕВА"},
        {121, "СТО ДВАДЕСЕТ И ЕДИН ЛЕВА"},
        {215.40, "ДВЕСТА И ПЕТНАДЕСЕТ ЛЕВА И ЧЕТИРИДЕСЕТ СТОТИНКИ"},
        {1001, "ХИЛЯДА И ЕДИН ЛЕВА"},
        {1100, "ХИЛЯДА И СТО  ЛЕВА"},
        {2000, "ДВЕ ХИЛЯДИ  ЛЕВА"},
        {2500000.50, "ДВА МИЛИОНА И ПЕТСТОТИН  ХИЛЯДИ  ЛЕВА И ПЕТДЕСЕТ СТОТИНКИ"},
        {-3.20, "МИНУС ТРИ ЛЕВА И ДВАДЕСЕТ СТОТИНКИ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AmountInWords(c.value), c.words) << c.value;
}

TEST(AmountInWords, EdgeCases) {
    // The joining word goes before the last part only: 1020 has it after the thousand, while 1021
    // has it between twenty and one. Rounding comes before the split into leva and hundredths, so
    // 1.996 becomes 200 hundredths and reads as two leva. Cutting instead of rounding would turn
    // 2.29 into 28 hundredths.
    const AmountCase cases[] = {
        {0.99, "НУЛА ЛЕВА И ДЕВЕТДЕСЕТ И ДЕВЕТ СТОТИНКИ"},
        {1.02, "ЕДИН ЛЕВ И ДВЕ СТОТИНКИ"},
        {2.29, "ДВА ЛЕВА И ДВАДЕСЕТ И ДЕВЕТ СТОТИНКИ"}, // 229 is 228.99999... in binary
        {10, "ДЕСЕТ ЛЕВА"},
        {11, "ЕДИНАДЕСЕТ ЛЕВА"},
        {20, "ДВАДЕСЕТ ЛЕВА"},
        {300, "ТРИСТА  ЛЕВА"},
        {400, "ЧЕТИРИСТОТИН  ЛЕВА"},
        {1000, "ХИЛЯДА  ЛЕВА"},
        {1020, "ХИЛЯДА И ДВАДЕСЕТ ЛЕВА"},
        {1021, "ХИЛЯДА ДВАДЕСЕТ И ЕДИН ЛЕВА"},
        {101000, "СТО И ЕДИН ХИЛЯДИ  ЛЕВА"},
        {1000000, "ЕДИН МИЛИОН  ЛЕВА"},
        {3000000, "ТРИ МИЛИОНА  ЛЕВА"},
        {1000000000, "ЕДИН МИЛИАРД  ЛЕВА"},
        {-0.01, "МИНУС НУЛА ЛЕВА И ЕДНА СТОТИНКА"},
        {2147483647, "ДВА МИЛИАРДА СТО ЧЕТИРИДЕСЕТ И СЕДЕМ МИЛИОНА ЧЕТИРИСТОТИН ОСЕМДЕСЕТ И ТРИ "
                     "ХИЛЯДИ ШЕСТСТОТИН ЧЕТИРИДЕСЕТ И СЕДЕМ ЛЕВА"},
        // Hundredths that round up carry into the leva.
        {1.996, "ДВА ЛЕВА"},
        {0.999, "ЕДИН ЛЕВ"},
        {-1.999, "МИНУС ДВА ЛЕВА"},
        {0.125, "НУЛА ЛЕВА И ДВАНАДЕСЕТ СТОТИНКИ"}, // an exact half goes to the even neighbour
        // Beyond the 32-bit range: billions stay the top scale, their count is spelled the
        // same way.
        {2147483648, "ДВА МИЛИАРДА СТО ЧЕТИРИДЕСЕТ И СЕДЕМ МИЛИОНА ЧЕТИРИСТОТИН ОСЕМДЕСЕТ И ТРИ "
                     "ХИЛЯДИ ШЕСТСТОТИН ЧЕТИРИДЕСЕТ И ОСЕМ ЛЕВА"},
        {4294967296, "ЧЕТИРИ МИЛИАРДА ДВЕСТА ДЕВЕТДЕСЕТ И ЧЕТИРИ МИЛИОНА ДЕВЕТСТОТИН ШЕСТДЕСЕТ И "
                     "СЕДЕМ ХИЛЯДИ ДВЕСТА ДЕВЕТДЕСЕТ И ШЕСТ ЛЕВА"},
        {5e12, "ПЕТ ХИЛЯДИ  МИЛИАРДА  ЛЕВА"},
        {1001e9, "ХИЛЯДА И ЕДИН МИЛИАРДА  ЛЕВА"},
        {1e12 + 1, "ХИЛЯДА  МИЛИАРДА И ЕДИН ЛЕВА"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AmountInWords(c.value), c.words) << c.value;
}

// The longest words of the accepted range still fit the 255 characters uncut.
TEST(AmountInWords, LongestAcceptedAmountIsNotCut) {
    const std::string group = "ЧЕТИРИСТОТИН ЧЕТИРИДЕСЕТ И ЧЕТИРИ";
    const std::string expected = "МИНУС " + group + " ХИЛЯДИ " + group + " МИЛИАРДА " + group +
                                 " МИЛИОНА " + group + " ХИЛЯДИ " + group +
                                 " ЛЕВА И ЧЕТИРИДЕСЕТ И ЧЕТИРИ СТОТИНКИ";
    // At this size doubles are 0.0625 apart, so the fraction is really .4375 and becomes 44 only
    // by rounding.
    std::string words = AmountInWords(-444444444444444.44);
    EXPECT_EQ(words, expected);
    EXPECT_LE(text::length(words), 255u);
    const std::string nines = "ДЕВЕТСТОТИН ДЕВЕТДЕСЕТ И ДЕВЕТ";
    // The limit is fifteen nines, a whole number that a double holds exactly, so the cast loses
    // nothing.
    EXPECT_EQ(AmountInWords(static_cast<double>(kMaxAmountInWords)),
              nines + " ХИЛЯДИ " + nines + " МИЛИАРДА " + nines + " МИЛИОНА " + nines + " ХИЛЯДИ " +
                  nines + " ЛЕВА");
}

// NumberWords accepts more than AmountInWords does, and only such a number gets past the limit.
// The milliards are themselves spelled with milliards, 7444444444 of them here. The full text has
// 257 characters, so the last two are dropped without an error.
TEST(NumberWords, CutsAt255Characters) {
    const std::string g = "ЧЕТИРИСТОТИН ЧЕТИРИДЕСЕТ И ЧЕТИРИ";
    const std::string full = "СЕДЕМ МИЛИАРДА " + g + " МИЛИОНА " + g + " ХИЛЯДИ " + g +
                             " МИЛИАРДА " + g + " МИЛИОНА " + g + " ХИЛЯДИ " + g;
    ASSERT_EQ(text::length(full), 257u);
    EXPECT_EQ(NumberWords(7444444444444444444, 0, true), text::left(full, 255));
}

// 1e15 is the first whole amount above the limit. NaN needs care, as every ordered comparison with
// it is false and a plain "greater than the limit" test would let it through.
TEST(AmountInWords, RefusesWhatItCannotSpell) {
    for (double v : {1e15, -1e15, 1e300, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(AmountInWords(v), Error) << v;
}

TEST(NumberWords, GenderStartLevelAndJoints) {
    // Zero and negative numbers give an empty string, so the caller has to supply the word for
    // zero and the sign. The gender flag reaches only the final one or two: thousands stay
    // feminine and millions masculine whatever it says. Start level 4 makes a lone 1 masculine,
    // but not the 1 in 21.
    struct Case {
        std::int64_t n;
        int start;
        bool masculine;
        const char* words;
    } cases[] = {
        {0, 0, true, ""},
        {-5, 0, true, ""},
        {1, 0, true, "ЕДИН"},
        {1, 0, false, "ЕДНА"},
        {1, 4, false, "ЕДИН"}, // a 1 after a hundred
        {2, 0, false, "ДВЕ"},
        {21, 0, false, "ДВАДЕСЕТ И ЕДНА"},
        {21, 4, false, "ДВАДЕСЕТ И ЕДНА"},
        {19, 0, true, "ДЕВЕТНАДЕСЕТ"},
        {200, 0, false, "ДВЕСТА "}, // a scale word is always followed by a space
        {2000, 0, true, "ДВЕ ХИЛЯДИ "},
        {2000000, 0, false, "ДВА МИЛИОНА "},
        {150, 4, true, "СТО И ПЕТДЕСЕТ"}, // the tens cannot hold 150
        {12, 9, true, "ДВАНАДЕСЕТ"},
        {5, -3, true, "ПЕТ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberWords(c.n, c.start, c.masculine), c.words)
            << c.n << " from " << c.start << (c.masculine ? " m" : " f");
}

} // namespace
} // namespace rs
