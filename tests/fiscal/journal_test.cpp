#include "base/paths.h"
#include "fiscal/journal.h"
#include "fiscal/printer.h"
#include "fiscal/protocol.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace rs::fiscal;

namespace {

Journal sample() {
    Journal j;
    j.seq = 0x5A;
    j.done = {"sale 1", ""};
    j.refusedOpen = "1,0000,1";
    j.job = PendingJob{"C:\\път с интервали\\test_ticket.txt 120 1700000000 ab12",
                       {{JobPart::Kind::Fiscal,
                         {{48, "1,8491,1"},
                          {49, "\xcf\t\xc1"
                               "1.00"},
                          {56, ""}}},
                        {JobPart::Kind::Service, {{38, ""}, {42, " a b "}, {39, ""}}}},
                       1,
                       Phase::Opened};
    return j;
}

TEST(FiscalJournal, RoundTrips) {
    for (const Journal& j : {Journal{}, sample()})
        EXPECT_EQ(decodeJournal(encodeJournal(j)), j);
}

TEST(FiscalJournal, DamagedBytesAreRefused) {
    const std::string good = encodeJournal(sample());
    const std::string cases[] = {
        "",
        good.substr(0, good.size() - 4),      // cut short
        good + "seq 1\n",                     // after the end
        "routesales fiscal journal 2\nend\n", // another form
        "routesales fiscal journal 1\nseq 300\nend\n",
        "routesales fiscal journal 1\nseq 32\ndone 41\nend\n",        // not hex text
        "routesales fiscal journal 1\ncmd 48 x\nend\n",               // a command without a job
        "routesales fiscal journal 1\njob x 5 0\npart fiscal\nend\n", // part beyond the parts
        "routesales fiscal journal 1\njob x 0 7\nend\n",
    };
    for (const auto& c : cases)
        EXPECT_THROW(decodeJournal(c), FiscalError) << c;
}

TEST(FiscalJournal, FileMissingEmptyOrTooLarge) {
    rs::test::TempAppDir dir;
    const std::string path = journalPathIn(rs::appDir());
    EXPECT_EQ(loadJournal(path), Journal{});
    saveJournal(path, sample());
    EXPECT_EQ(loadJournal(path), sample());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << std::string(kMaxJournalBytes + 1, 'x');
    }
    EXPECT_THROW(loadJournal(path), FiscalError);
}

TEST(FiscalJournal, DoneListKeepsTheNewest) {
    Journal j;
    for (std::size_t i = 0; i < kMaxDone + 5; ++i)
        markDone(j, std::to_string(i));
    markDone(j, "7"); // already there
    EXPECT_EQ(j.done.size(), kMaxDone);
    EXPECT_FALSE(isDone(j, "4"));
    EXPECT_TRUE(isDone(j, "5"));
    EXPECT_TRUE(isDone(j, std::to_string(kMaxDone + 4)));
}

TEST(FiscalCommandList, ParsesTheProgramsLists) {
    const std::string ticket = "CMD->48->1,8491,1\r\nCMD->49->\xcf\xcb\xc0\xd9\xc0\xcd\xc5\t\xc1"
                               "12.50\r\nCMD->53->\t+12.50\r\nCMD->56->\r\n";
    const auto commands = parseCommandList(ticket);
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0], (Command{48, "1,8491,1"}));
    EXPECT_EQ(commands[2], (Command{53, "\t+12.50"}));
    EXPECT_EQ(commands[3], (Command{56, ""}));
    EXPECT_EQ(jobPartOf(commands).kind, JobPart::Kind::Fiscal);
    EXPECT_EQ(jobPartOf(parseCommandList("CMD->38->\nCMD->42->  x  \nCMD->39->")).kind,
              JobPart::Kind::Service);
}

TEST(FiscalCommandList, EmptyLinesAtTheEndOnly) {
    const std::vector<Command> receipt = {{38, ""}, {39, ""}};
    for (const char* ending : {"\r\n\r\n", "\n\n\n", "\r\n\r\n\r\n", "\r\n\r", "\n\r\n"})
        EXPECT_EQ(parseCommandList(std::string("CMD->38->\r\nCMD->39->") + ending), receipt)
            << ending;
    const std::pair<const char*, const char*> gaps[] = {
        {"CMD->38->\r\n\r\nCMD->39->\r\n",
         "Ред 2 на списъка с команди: празен ред между командите."},
        {"\r\nCMD->38->\r\nCMD->39->", "Ред 1 на списъка с команди: празен ред между командите."},
        {"CMD->38->\n \nCMD->39->\n", "Ред 2 на списъка с команди: не започва с CMD->."},
    };
    for (const auto& [list, message] : gaps) {
        try {
            parseCommandList(list);
            ADD_FAILURE() << list;
        } catch (const FiscalError& e) {
            EXPECT_EQ(e.kind(), FiscalError::Kind::Input);
            EXPECT_STREQ(e.what(), message);
        }
    }
    EXPECT_THROW(jobPartOf(parseCommandList("\r\n\r\n")), FiscalError);
}

TEST(FiscalCommandList, RefusesWhatIsNotAReceipt) {
    const std::string lists[] = {
        "CMD->48->1,8491,1\r\nCMD 49\r\nCMD->56->\r\n",
        "CMD->48->1,8491,1\r\nCMD->4x->a\r\nCMD->56->\r\n",
        "CMD->48->1,8491,1\r\nCMD->300->a\r\nCMD->56->\r\n",
        "CMD->48->1,8491,1\r\nCMD->49->a\x01\r\nCMD->56->\r\n",
        "CMD->48->1,8491,1\r\n\r\nCMD->56->\r\n",
        "CMD->49->a\r\nCMD->56->\r\n",                                          // no open
        "CMD->48->1,8491,1\r\nCMD->49->a\r\n",                                  // no close
        "CMD->48->1,8491,1\r\nCMD->56->\r\nCMD->48->1,8491,1\r\nCMD->56->\r\n", // two receipts
        "CMD->38->\r\nCMD->42->" + std::string(214, 'a') + "\r\nCMD->39->\r\n", // too long a line
        "CMD->56->\r\n",
    };
    for (const auto& l : lists)
        EXPECT_THROW(jobPartOf(parseCommandList(l)), FiscalError) << l;
}

TEST(FiscalAmount, SignedHundredths) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {{"+1250", 1250},
                          {"-3", -3},
                          {"0", 0},
                          {"12.50", 1250},
                          {"12.5", 1250},
                          {"+0.07", 7},
                          {"", std::nullopt},
                          {"+", std::nullopt},
                          {"1,2", std::nullopt},
                          {"12.", std::nullopt},
                          {"1.234", std::nullopt},
                          {"9999999999999999", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(parseAmount(c.text), c.value) << c.text;
}

} // namespace
