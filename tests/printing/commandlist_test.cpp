/*
 * Checks how fiscal commands become text lines, then bytes, then test_ticket.txt.
 * FiscalCommandLine and WrapNonFiscalText form the lines, CommandListBytes encodes them, and
 * WriteFiscalReceipt takes a total and a password the whole way to the file. The tests that write
 * make a TempAppDir first and read the file back from it. One line is one command, so several
 * cases check that data holding a line break stays inside its own command.
 */
#include "printing/printing.h"

#include "base/error.h"
#include "storage/fileio.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace rs {
namespace {

using test::readBytes;
using test::TempAppDir;

// The control characters tried here, TAB aside, each turn into one space, so a CR LF pair leaves
// two spaces and what follows it stays data of the same command. CommandText replaces the TAB as
// well.
TEST(FiscalCommandLine, FormsOneLinePerCommand) {
    struct Case {
        std::int32_t code;
        std::string data, line;
    } cases[] = {
        {56, "", "CMD->56->"},
        {48, "1,8491,1", "CMD->48->1,8491,1"},
        {42, "  два  ", "CMD->42->  два  "},
        {49, "ПЛАЩАНЕ\tБ1.00", "CMD->49->ПЛАЩАНЕ\tБ1.00"}, // the TAB of the format stays
        {42, "a\r\nCMD->49->x", "CMD->42->a  CMD->49->x"},
        {42, "\x01\x1f\x7f|", "CMD->42->   |"},
        {42, "a\rb", "CMD->42->a b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FiscalCommandLine(c.code, c.data), c.line) << c.code << " " << c.data;
    EXPECT_EQ(CommandText("a\tb\nЯ"), "a b Я");
}

// The list is changed in place. An empty list still gets its opening 38 and closing 39, and an
// empty text gives a 42 without data.
TEST(WrapNonFiscalText, OpensWrapsEachLineAndCloses) {
    struct Case {
        TextLines in, out;
    } cases[] = {
        {{}, {"CMD->38->", "CMD->39->"}},
        {{""}, {"CMD->38->", "CMD->42->", "CMD->39->"}},
        {{"ab  ", "  в"}, {"CMD->38->", "CMD->42->ab  ", "CMD->42->  в", "CMD->39->"}},
        {{"x\r\ny\tz"}, {"CMD->38->", "CMD->42->x  y z", "CMD->39->"}},
    };
    for (auto& c : cases) {
        TextLines lines = c.in;
        WrapNonFiscalText(lines);
        EXPECT_EQ(lines, c.out);
    }
}

// CR LF ends the last line and an empty line too, so joining with a separator would not do.
TEST(CommandListBytes, Windows1251WithCrLfAfterEveryLine) {
    EXPECT_EQ(CommandListBytes({}), "");
    EXPECT_EQ(CommandListBytes({"Б", ""}), "\xC1\r\n\r\n");
    EXPECT_EQ(CommandListBytes({"€ №"}), "\x88 \xB9\r\n");
}

TEST(FiscalReceipt, MatchesTheGoldenFile) {
    TempAppDir dir;
    WriteFiscalReceipt(12.5, "8491");
    test::expectGolden(readBytes(dir.file("test_ticket.txt")), RS_FIXTURES "/receipt_12_50.txt");
}

TEST(FiscalReceipt, AmountHasTwoDecimalsAndNoSeparators) {
    struct Case {
        double total;
        const char* amount;
    } cases[] = {{0, "0.00"}, {1234.5, "1234.50"}, {-1.5, "-1.50"}, {1e6, "1000000.00"}};
    for (const auto& c : cases) {
        TextLines lines = FiscalReceiptLines(c.total, "8491");
        // Stops the test before the indexing below if lines are missing.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1], std::string("CMD->49->ПЛАЩАНЕ\tБ") + c.amount);
        EXPECT_EQ(lines[2], std::string("CMD->53->\t+") + c.amount);
    }
}

TEST(FiscalReceipt, PasswordSitsBetweenTheFixedFieldsAndCannotAddALine) {
    EXPECT_EQ(FiscalReceiptLines(1, "0007")[0], "CMD->48->1,0007,1");
    EXPECT_EQ(FiscalReceiptLines(1, "1\r\nCMD->56->")[0], "CMD->48->1,1  CMD->56->,1");
}

TEST(FiscalReceipt, SecondWriteReplacesTheFirst) {
    TempAppDir dir;
    WriteFiscalReceipt(1234.5, "8491");
    WriteFiscalReceipt(0, "8491");
    EXPECT_EQ(readBytes(dir.file("test_ticket.txt")), "CMD->48->1,8491,1\r\n"
                                                      "CMD->49->\xCF\xCB\xC0\xD9\xC0\xCD\xC5\t"
                                                      "\xC1"
                                                      "0.00\r\n"
                                                      "CMD->53->\t+0.00\r\n"
                                                      "CMD->56->\r\n");
}

TEST(FiscalReceipt, FailedWriteLeavesThePreviousFile) {
    TempAppDir dir;
    WriteFiscalReceipt(1, "8491");
    const std::string before = readBytes(dir.file("test_ticket.txt"));
    // Set only after the first receipt is written, since the next write is the one to fail; the 0
    // below keeps the failure from reaching later tests.
    testing::failNthWrite(1);
    EXPECT_THROW(WriteFiscalReceipt(2, "8491"), Error);
    testing::failNthWrite(0);
    EXPECT_EQ(readBytes(dir.file("test_ticket.txt")), before);
}

} // namespace
} // namespace rs
