#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace rs::text {
namespace {

// Bytes 0x80 to 0xBF of Windows-1251 as the Unicode consortium's table gives them (glibc's
// iconv and Python agree; 0xC0 to 0xFF are А to я in order). Byte 0x98 has no character
// there, and our table follows that: it reads as "?". Windows' own converter maps it to the
// control character U+0098 instead, which a text in the program can never hold.
constexpr char32_t kCp1251From80[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
};

char32_t cp1251ToUnicode(int byte) {
    if (byte < 0x80)
        return static_cast<char32_t>(byte);
    if (byte >= 0xC0)
        return static_cast<char32_t>(0x0410 + byte - 0xC0);
    return kCp1251From80[byte - 0x80];
}

std::string utf8(char32_t c) {
    auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (c < 0x80)
        return std::string(1, byte(c));
    if (c < 0x800)
        return {byte(0xC0 | (c >> 6)), byte(0x80 | (c & 0x3F))};
    return {byte(0xE0 | (c >> 12)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F))};
}

TEST(Cp1251, FollowsTheCodePageTableOnEveryByte) {
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const char32_t expected = cp1251ToUnicode(b);
        if (expected == 0) {
            EXPECT_EQ(fromCp1251(byte), "?") << "byte " << b;
        } else {
            EXPECT_EQ(fromCp1251(byte), utf8(expected)) << "byte " << b;
            EXPECT_EQ(toCp1251(utf8(expected)), byte) << "byte " << b;
        }
    }
    EXPECT_FALSE(inRepertoire("\xC2\x98")); // U+0098, Windows' reading of byte 0x98
}

TEST(Repertoire, KeepsCodePageCharactersAndReplacesOthers) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc", "abc"},
        {"Склад № 1 – „Лъч“ €", "Склад № 1 – „Лъч“ €"},
        {"中", "?"},
        {"a中b", "a?b"},
        {"é", "?"},            // accented Latin letters are not in the code page
        {"\xC3", "?"},         // a cut sequence
        {"\xED\xA0\x80", "?"}, // an encoded surrogate
        {"😀x", "?x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toRepertoire(c.in), c.out) << c.in;
    EXPECT_TRUE(inRepertoire("Ёлха"));
    EXPECT_FALSE(inRepertoire("中"));
}

TEST(Cp1251, EncodesCyrillicAsOneByteEach) {
    EXPECT_EQ(toCp1251("АБВ"), "\xC0\xC1\xC2");
    EXPECT_EQ(toCp1251("Ёё№"), "\xA8\xB8\xB9");
    EXPECT_EQ(toCp1251("中"), "?");
    EXPECT_EQ(fromCp1251("\xC0\x98"), "А?");
}

TEST(Case, PairsLettersAsTheCodePageDoes) {
    struct Case {
        std::string lowerForm, upperForm;
    } cases[] = {
        {"abcxyz", "ABCXYZ"},
        {"абвгдежзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},
        {"ёђѓєѕіїјљњћќўџґ", "ЁЂЃЄЅІЇЈЉЊЋЌЎЏҐ"},
        {"123 №-,.", "123 №-,."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upper(c.lowerForm), c.upperForm);
        EXPECT_EQ(lower(c.upperForm), c.lowerForm);
        EXPECT_TRUE(equalsIgnoreCase(c.lowerForm, c.upperForm));
    }
    EXPECT_EQ(lower("СТОТИНКA"), "стотинкa"); // the Latin A becomes a Latin a
    EXPECT_FALSE(equalsIgnoreCase("abc", "abcd"));
    EXPECT_FALSE(equalsIgnoreCase("duty ", "duty"));
    EXPECT_EQ(upper("µ"), "µ"); // its capital is not in the code page
}

TEST(Length, CountsCharactersNotBytes) {
    EXPECT_EQ(length(""), 0u);
    EXPECT_EQ(length("Хляб"), 4u);
    EXPECT_EQ(left("Хляб бял", 4), "Хляб");
    EXPECT_EQ(left("ab", 5), "ab");
    EXPECT_EQ(mid("Хляб бял", 5), "бял");
    EXPECT_EQ(mid("Хляб бял", 1, 2), "ля");
    EXPECT_EQ(mid("ab", 5), "");
}

TEST(Trim, RemovesCodes32AndBelow) {
    EXPECT_EQ(trim(" \t a b\r\n\x01"), "a b");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim("\xC2\xA0x"), "\xC2\xA0x"); // a no-break space is not trimmed
}

TEST(Split, KeepsEveryPieceEmptyOnesIncluded) {
    using Pieces = std::vector<std::string_view>;
    const struct {
        std::string_view text;
        Pieces pieces;
    } cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"1,+250,-3", {"1", "+250", "-3"}},
        {",a,,", {"", "a", "", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.text, ','), c.pieces) << c.text;
}

} // namespace
} // namespace rs::text
