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

TEST_F(CheckOperatorTest, AnUnreadableFileIsThrownNotShown) {
    EXPECT_THROW(CheckOperator("AB1", "secret"), UsersUnreadable); // missing
    test::writeBytes(dir.dataFile(files::kAppUsers), "<not a table file");
    try {
        CheckOperator("AB1", "secret");
        ADD_FAILURE() << "no error for a file that is no table file";
    } catch (const UsersUnreadable& e) {
        EXPECT_STREQ(e.what(), "Грешка при четене на данните за потребителите!");
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(CheckOperatorTest, LoginCheckTrimsTypedTextsAndSaysWhatToShow) {
    test::writeTable(dir.dataFile(files::kAppUsers), kUsers);
    const std::vector<std::string> refused{"Грешен код или парола!"};
    struct Case {
        const char* code;
        const char* password;
        bool accepted;
    } cases[] = {
        {" \tAB1 ", "secret\x01", true},
        {"AB1", "secre t", false},
        {"   ", "secret", false}, // only blanks: an empty code
    };
    for (const Case& c : cases) {
        const LoginResult r = LoginCheck(c.code, c.password);
        EXPECT_EQ(r.accepted, c.accepted) << c.code;
        EXPECT_EQ(r.errors, c.accepted ? std::vector<std::string>{} : refused) << c.code;
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(CheckOperatorTest, AMissingFileGivesBothMessagesInOrder) {
    const LoginResult r = LoginCheck("AB1", "secret");
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.errors, (std::vector<std::string>{"Грешка при четене на данните за потребителите!",
                                                  "Грешен код или парола!"}));
}

} // namespace
} // namespace rs
