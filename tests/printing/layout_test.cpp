/*
 * Checks the helpers that fit text into a print line of fixed width: padding, centring, cutting,
 * label with value, and wrapping. Widths count characters, not UTF-8 bytes, and a text that is too
 * long is cut only by CutText and WrapText.
 */
#include "printing/printing.h"

#include "base/error.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace rs {
namespace {

// Subtracting a text length from this width would overflow an int, so the helpers must cope with
// it before they do the sum.
constexpr int kMinInt = std::numeric_limits<int>::min();

TEST(Layout, PadCenterCutAndLabelValue) {
    EXPECT_EQ(text::padRight("ab", 5, '.'), "ab...");
    EXPECT_EQ(text::padRight("Щит", 5), "Щит  "); // characters, not bytes
    EXPECT_EQ(text::padRight("abcdef", 5), "abcdef");
    EXPECT_EQ(text::padLeft("15", 10), "        15");
    EXPECT_EQ(text::padLeft("Ъ", 3, '0'), "00Ъ");
    EXPECT_EQ(text::padLeft("Ъ", -1), "Ъ");

    // The space in front is half the free room, rounded down, less one: 30 - 7 = 23, half is 11,
    // so 10 go in front and 13 behind.
    EXPECT_EQ(CenterText("ФАКТУРА", 30), std::string(10, ' ') + "ФАКТУРА" + std::string(13, ' '));
    EXPECT_EQ(CenterText("a", 6), " a    ");
    EXPECT_EQ(CenterText("ab", 4), "ab  "); // p - 1 = 0: no space in front
    EXPECT_EQ(CenterText("Хляб", 4), "Хляб");
    EXPECT_EQ(CenterText("Хляб бял", 4), "Хляб бял");
    EXPECT_EQ(CenterText("", 3), "   ");
    EXPECT_EQ(CenterText("ab", kMinInt), "ab");

    EXPECT_EQ(CutText("Хляб бял", 4), "Хляб");
    EXPECT_EQ(CutText("ab", 5), "ab");
    EXPECT_EQ(CutText("ab", 0), "");
    EXPECT_EQ(CutText("ab", -2), "");

    EXPECT_EQ(LabelValueLine("Кр. цена:", "1.08", 30), "Кр. цена:                 1.08");
    EXPECT_EQ(LabelValueLine("Сума за плащане:", "5.16", 10), "Сума за плащане:5.16");
    EXPECT_EQ(LabelValueLine("ab", "cd", 4), "abcd");
    EXPECT_EQ(LabelValueLine("ab", "cd", 5), "ab cd");
    EXPECT_EQ(LabelValueLine("ab", "cd", kMinInt), "abcd");
}

// The old content of the list is replaced, an empty text gives no lines, and spaces at a cut are
// kept.
TEST(Layout, WrapTextCutsAtTheWidth) {
    struct Case {
        std::string s;
        int w;
        TextLines lines;
    } cases[] = {
        {"", 5, {}},
        {"абвгде", 4, {"абвг", "де"}},
        {"абвг", 4, {"абвг"}},
        {"ab  ", 2, {"ab", "  "}},
        {" a b ", 1, {" ", "a", " ", "b", " "}},
        {"два лева и шестнадесет стотинки", 30, {"два лева и шестнадесет стотинк", "и"}},
    };
    for (const auto& c : cases) {
        TextLines list = {"left over"};
        WrapText(c.s, c.w, list);
        EXPECT_EQ(list, c.lines) << c.s << " at " << c.w;
    }
}

TEST(Layout, WrapTextRefusesAWidthBelowOne) {
    TextLines list;
    EXPECT_THROW(WrapText("abc", 0, list), Error);
    // The width is checked even when there is no text to wrap.
    EXPECT_THROW(WrapText("", -4, list), Error);
}

} // namespace
} // namespace rs
