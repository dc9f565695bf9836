#include "app/login.h"
#include "storage/datafiles.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace rs {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The name column (position 1) holds what would match if it were read by mistake.
const Rows kUsers = {
    {"code", "name", "password"}, {"AB1", "pw-in-name", "secret"}, {" \t7\t ", "Иван", "  Парола "},
    {"two", "first", "one"},      {"two", "second", "zwei"},
};

class CheckOperatorTest : public ::testing::Test {
protected:
    test::TempAppDir dir;
    test::MessageRecorder messages;
};

TEST_F(CheckOperatorTest, MatchesTrimmedCellsAtPositionsZeroAndTwoExactly) {
    test::writeTable(dir.dataFile(files::kAppUsers), kUsers);
    struct Case {
        const char* code;
        const char* password;
        bool expected;
    } cases[] = {
        {"AB1", "secret", true},      {"ab1", "secret", false}, // letter case counts in the code
        {"AB1", "SECRET", false},                               // and in the password
        {"7", "Парола", true},                                  // stored cells are trimmed
        {"AB1", "pw-in-name", false},                           // position 1 is never the password
        {"two", "one", true},                                   // several rows per code
        {"two", "zwei", true},        {"two", "drei", false},
        {"code", "password", false}, // the header row is no operator
        {"AB", "secret", false},     // whole cell, no prefix match
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckOperator(c.code, c.password), c.expected) << c.code << " / " << c.password;
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(CheckOperatorTest, EmptyCodeReadsNoFile) {
    // No appusers.xml: reading it would show the reading error.
    EXPECT_FALSE(CheckOperator("", ""));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(CheckOperatorTest, UnreadableFileShowsReadingError) {
    EXPECT_FALSE(CheckOperator("AB1", "secret"));
    test::writeBytes(dir.dataFile(files::kAppUsers), "<not a table file");
    EXPECT_FALSE(CheckOperator("AB1", "secret"));
    EXPECT_EQ(messages.errors(),
              (std::vector<std::string>{"Грешка при четене на данните за потребителите!",
                                        "Грешка при четене на данните за потребителите!"}));
}

TEST_F(CheckOperatorTest, LoginCheckTrimsTypedTextsAndReportsAFailure) {
    test::writeTable(dir.dataFile(files::kAppUsers), kUsers);
    EXPECT_TRUE(LoginCheck(" \tAB1 ", "secret\x01"));
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_FALSE(LoginCheck("AB1", "secre t"));
    EXPECT_FALSE(LoginCheck("   ", "secret")); // only blanks: an empty code
    EXPECT_EQ(messages.errors(),
              (std::vector<std::string>{"Грешен код или парола!", "Грешен код или парола!"}));
}

TEST_F(CheckOperatorTest, MissingFileGivesBothMessages) {
    EXPECT_FALSE(LoginCheck("AB1", "secret"));
    EXPECT_EQ(messages.errors(),
              (std::vector<std::string>{"Грешка при четене на данните за потребителите!",
                                        "Грешен код или парола!"}));
}

} // namespace
} // namespace rs
