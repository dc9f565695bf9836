#include "base/text.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

namespace rs::text {
namespace {

// Our code page table must agree with the platform's converter on every byte it maps.
TEST(Cp1251, AgreesWithIconvOnEveryByte) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 1; b < 256; ++b) {
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* ip = in;
        char* op = out;
        std::size_t il = 1, ol = sizeof out;
        std::size_t r = iconv(cd, &ip, &il, &op, &ol);
        std::string ours = fromCp1251(std::string(1, static_cast<char>(b)));
        if (r == static_cast<std::size_t>(-1)) {
            EXPECT_EQ(ours, "?") << "byte " << b;
        } else {
            EXPECT_EQ(ours, std::string(out, op)) << "byte " << b;
            EXPECT_EQ(toCp1251(ours), std::string(1, static_cast<char>(b))) << "byte " << b;
        }
    }
    iconv_close(cd);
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

} // namespace
} // namespace rs::text
