/*
 * Checks the encodings that make up a line-based file: hex texts, words, whole numbers, fields
 * with a length in front, and a closing checksum line. Writers are tested together with their
 * readers, and the readers must refuse near misses by an empty optional or false instead of
 * guessing. The last test but for its refusals follows one body through sealing, unsealing and
 * reading in the order written.
 */
#include "base/checksum.h"
#include "base/linecodec.h"

#include <gtest/gtest.h>

namespace rs::codec {
namespace {

TEST(LineCodec, HexAndWordsRoundTripAndRefuseOtherForms) {
    // The third sample holds a zero byte, so its length is given; otherwise the view would end
    // before it.
    for (std::string_view s : {std::string_view(""), std::string_view("A\n"),
                               std::string_view("\x00\xff ", 3), std::string_view("път")}) {
        EXPECT_EQ(unhex(hex(s)), std::string(s));
        EXPECT_EQ(unword(word(s)), std::string(s));
        // A word never contains a space, so it can stand in a line that is split at spaces.
        EXPECT_EQ(word(s).find(' '), std::string::npos);
    }
    EXPECT_EQ(hex("A\n"), "410a");
    // An empty text still gives a visible word, "x"; an empty word is refused below.
    EXPECT_EQ(word(""), "x");
    EXPECT_EQ(hex32(0xDEADBEEF), "deadbeef");
    EXPECT_EQ(hex32(1), "00000001");
    for (const char* bad : {"4", "4G", "4A", " 41", "+1"})
        EXPECT_EQ(unhex(bad), std::nullopt) << bad;
    for (const char* bad : {"", "41", "x4", "X41", "xx41"})
        EXPECT_EQ(unword(bad), std::nullopt) << bad;
}

TEST(LineCodec, NumbersAreWholeTexts) {
    EXPECT_EQ(decimal("0"), 0u);
    EXPECT_EQ(decimal("255", 255), 255u);
    EXPECT_EQ(decimal("18446744073709551615"), 18446744073709551615u);
    // 256 fails on the limit of 255, and the last one is 2^64, one more than 64 bits can hold.
    for (const char* bad : {"", "256", "-1", "+1", " 1", "1 ", "1a", "18446744073709551616"})
        EXPECT_EQ(decimal(bad, 255), std::nullopt) << bad;
    EXPECT_EQ(signedDecimal("-1250"), -1250);
    EXPECT_EQ(signedDecimal("7"), 7);
    for (const char* bad : {"", "+1", "-", "1.5", "9223372036854775808"})
        EXPECT_EQ(signedDecimal(bad), std::nullopt) << bad;
}

TEST(LineCodec, WordsLetOneTrailingSpacePass) {
    using W = std::vector<std::string_view>;
    EXPECT_EQ(words("a b"), (W{"a", "b"}));
    EXPECT_EQ(words("a b "), (W{"a", "b"}));
    EXPECT_EQ(words("a  b"), (W{"a", "", "b"}));
    // One trailing space is dropped, and the "a " that is left splits into "a" and an empty word.
    EXPECT_EQ(words("a  "), (W{"a", ""}));
    EXPECT_EQ(words(""), W{});
}

TEST(LineCodec, FieldsAndTheSealReadBackWhatWasWritten) {
    std::string body;
    appendField(body, "two\nlines");
    appendField(body, "");
    const std::string bytes = sealed(body + "7 0000abcd\n");
    // The length counts bytes, 3 + 1 + 5 = 9, so a line break inside the text needs no escaping.
    // The checksum covers everything before the "end" line.
    EXPECT_EQ(bytes, "9 two\nlines\n0 \n7 0000abcd\nend " +
                         hex32(crc32("9 two\nlines\n0 \n7 0000abcd\n")) + "\n");
    const auto back = unsealed(bytes);
    ASSERT_TRUE(back);
    Reader r(*back);
    std::string a, b;
    std::uint64_t n = 0;
    std::uint32_t h = 0;
    // The reads must follow the order of writing, as each one moves the reader on; the chain stops
    // at the first refusal.
    ASSERT_TRUE(r.field(a) && r.field(b) && r.decimal(n) && r.literal(" ") && r.hex32(h) &&
                r.literal("\n"));
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(a, "two\nlines");
    EXPECT_EQ(b, "");
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(h, 0xABCDu);
    // Cut short or altered anywhere, the seal no longer holds.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(unsealed(bytes.substr(0, cut))) << cut;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::string altered = bytes;
        // Flips the lowest bit of one byte at a time, the digits and line break of the seal
        // included.
        altered[at] ^= 0x01;
        EXPECT_FALSE(unsealed(altered)) << at;
    }
    // A field longer than what follows, a hex of another case or length.
    for (const char* bad : {"9 two\n", "3 ab", "x ab\n"}) {
        // The first promises nine bytes where four follow, the second three where two follow, and
        // the third has no length at all.
        Reader f(bad);
        EXPECT_FALSE(f.field(a)) << bad;
    }
    for (const char* bad : {"0000ABCD", "abcd", "0000abcg"}) {
        // Exactly eight lower-case digits are required.
        Reader f(bad);
        EXPECT_FALSE(f.hex32(h)) << bad;
    }
}

} // namespace
} // namespace rs::codec
