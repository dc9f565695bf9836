/*
 * Checks the fiscal journal from its text form up to its file on disk, then the two parsers that
 * feed it: command lists and amounts. Queue tests start from the journal built by sample(), which
 * holds one job of each state, and compare whole journals by value after encoding, decoding,
 * saving or loading. Damaged input is written out by hand as journal text, so those tests depend
 * on the exact order of fields in a line. Tests that touch the disk first make a temporary program
 * folder and take the journal's path from it.
 */
#include "base/paths.h"
#include "base/platform.h"
#include "fiscal/journal.h"
#include "fiscal/printer.h"
#include "fiscal/protocol.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace rs::fiscal;

namespace {

// One fiscal receipt and one service receipt, with data a careless text form would lose: a lone
// tab, empty strings, spaces at both ends and bytes above 0x7f. The literal is split after \xc1
// because a hex escape takes every hex digit that follows, so "\xc11.00" would be read as one
// escape, \xc11.
const std::vector<JobPart> kParts = {{JobPart::Kind::Fiscal,
                                      {{48, "1,8491,1"},
                                       {49, "\xcf\t\xc1"
                                            "1.00"},
                                       {53, "\t"},
                                       {56, ""}}},
                                     {JobPart::Kind::Service, {{38, ""}, {42, " a b "}, {39, ""}}}};

// Jobs get the numbers 1, 2 and 3 in the order they are added, and later tests rely on them: 1 is
// waiting, 2 is refused and has two keys, 3 is dropped. The next number to give is therefore 4.
// Each reference from addJob is used only before the next addJob, so nothing here depends on the
// jobs staying where they were.
Journal sample() {
    Journal j;
    j.seq = 0x5A;
    j.done = {"sale 1", ""};
    j.refusedOpen = "1,0000,1";
    PendingJob& first = addJob(j, "file 803:1a2b 120 1700000000123456789 ab12",
                               "C:\\път с интервали\\test_ticket.txt", {}, kParts);
    // Part 1 is the service receipt of three commands. Two are answered and the closing 39 is not,
    // which is a state decoding accepts: an opened part has at least one answer and fewer than all
    // of them.
    first.part = 1;
    first.phase = Phase::Opened;
    first.acked = 2;
    PendingJob& second =
        addJob(j, "продажба 7", "продажба 7", {"file 1:2 3 4 5", "file 1:3 3 4 5"}, kParts);
    second.state = PendingJob::State::Refused;
    second.reason = "Фискалното устройство не изпълни команда 49: Синтактична грешка.";
    addJob(j, "продажба 8", "продажба 8", {}, kParts);
    // Dropping takes the job's number, keeps its entry and empties its parts; the entry is what
    // lets the id still be recognised.
    dropJob(j, 3);
    return j;
}

// The empty journal is included because it has no jobs, no done ids and no refused open, so each
// of those must come back as absent.
TEST(FiscalJournal, RoundTrips) {
    for (const Journal& j : {Journal{}, sample()})
        EXPECT_EQ(decodeJournal(encodeJournal(j)), j);
}

// A journal left by an older build is read as it was written, and the same journal is
// written to the same bytes.
TEST(FiscalJournal, TheFileFormIsAsBefore) {
    // Text is written as x and then two hex digits a byte, so a bare x is an empty string and
    // x312c30 is "1,0". A job line holds number, id, label, state, reason, part, phase and
    // answered count: "job 1 x42 x43 0 x 1 2 1" is job 1, id B, label C, waiting, no reason, in
    // part 1, opened, one command answered. Its keys and parts follow on their own lines. Job 2
    // has state 2, dropped, and so has no parts.
    const std::string bytes = "routesales fiscal journal 2\nseq 90\nnext 3\ndone x41\ndone x\n"
                              "refused x312c30\njob 1 x42 x43 0 x 1 2 1\nkey x44\npart fiscal\n"
                              "cmd 48 x312c383439312c31\ncmd 49 x41094131\ncmd 56 x\n"
                              "part service\ncmd 38 x\ncmd 42 x2061\ncmd 39 x\n"
                              "job 2 x45 x45 2 x4e 0 0 0\nend\n";
    const Journal j = decodeJournal(bytes);
    EXPECT_EQ(j.seq, 90);
    EXPECT_EQ(j.next, 3u);
    EXPECT_EQ(j.done, (std::vector<std::string>{"A", ""}));
    EXPECT_EQ(j.refusedOpen, "1,0");
    ASSERT_EQ(j.jobs.size(), 2u);
    EXPECT_EQ(j.jobs[0].id, "B");
    EXPECT_EQ(j.jobs[0].label, "C");
    EXPECT_EQ(j.jobs[0].keys, std::vector<std::string>{"D"});
    ASSERT_EQ(j.jobs[0].parts.size(), 2u);
    EXPECT_EQ(j.jobs[0].parts[0].commands[1], (Command{49, "A\tA1"}));
    EXPECT_EQ(j.jobs[0].parts[1].commands[1], (Command{42, " a"}));
    EXPECT_EQ(j.jobs[0].part, 1u);
    EXPECT_EQ(j.jobs[0].phase, Phase::Opened);
    EXPECT_EQ(j.jobs[0].acked, 1u);
    EXPECT_EQ(j.jobs[1].state, PendingJob::State::Dropped);
    EXPECT_EQ(j.jobs[1].reason, "N");
    // Writing must give back the very same bytes, so a change in the order or spelling of fields
    // fails here even if reading was changed to match.
    EXPECT_EQ(encodeJournal(j), bytes);
}

// A journal whose lines each read well but say what cannot be carried on from: each once
// crashed the sender or was taken as printed.
TEST(FiscalJournal, DamagedBytesAreRefused) {
    const std::string good = encodeJournal(sample());
    // With next at 5, numbers 1 to 4 count as given. The job lines below can then be wrong in one
    // respect at a time, and the case with job 5 fails for its number alone.
    const std::string head = "routesales fiscal journal 2\nseq 32\nnext 5\n";
    // Three commands, numbered from 0, so the answered count of an opened part may be 1 or 2. That
    // is why the cases with 0 and 3 are refused. The first 12 characters are the line "part
    // fiscal" with its newline, which one case cuts off to put the same commands under a service
    // part.
    const std::string fiscal =
        "part fiscal\ncmd 48 x312c383439312c31\ncmd 49 x41094131\ncmd 56 x\n";
    const std::string cases[] = {
        "",
        good.substr(0, good.size() - 4),      // cut short
        good + "seq 1\n",                     // after the end
        "routesales fiscal journal 3\nend\n", // another form
        "routesales fiscal journal 2\nseq 300\nend\n",
        "routesales fiscal journal 2\nseq 32\nnext 1000000001\nend\n",
        "routesales fiscal journal 2\nseq 32\ndone 41\nend\n", // not hex text
        "routesales fiscal journal 2\ncmd 48 x\nend\n",        // a command without a job
        // the old form: a job of one empty part, opened
        "routesales fiscal journal 1\njob x41 0 1\npart fiscal\nend\n",
        "routesales fiscal journal 1\njob x41 0 2\npart fiscal\nend\n",
        "routesales fiscal journal 1\njob x 5 0\npart fiscal\nend\n", // part beyond the parts
        "routesales fiscal journal 1\njob x 0 7\nend\n",
        head + "job 1 x41 x 0 x 0 2 1\npart fiscal\nend\n",  // an empty part, opened
        head + "job 1 x41 x 0 x 0 0 0\nend\n",               // no part at all
        head + "job 1 x41 x 0 x 1 0 0\n" + fiscal + "end\n", // part beyond the parts
        head + "job 1 x41 x 0 x 0 2 3\n" + fiscal + "end\n", // every command answered
        head + "job 1 x41 x 0 x 0 2 0\n" + fiscal + "end\n", // opened, nothing answered
        head + "job 1 x41 x 0 x 0 0 2\n" + fiscal + "end\n", // not begun, answered
        head + "job 1 x41 x 3 x 0 0 0\n" + fiscal + "end\n", // no such state
        head + "job 0 x41 x 0 x 0 0 0\n" + fiscal + "end\n", // no number
        head + "job 5 x41 x 0 x 0 0 0\n" + fiscal + "end\n", // a number not given yet
        head + "job 1 x x 0 x 0 0 0\n" + fiscal + "end\n",   // no id
        head + "job 1 x41 x 2 x 0 0 0\n" + fiscal + "end\n", // dropped, commands kept
        head + "job 1 x41 x 0 x 0 0 0\n" + fiscal + "job 1 x42 x 0 x 0 0 0\n" + fiscal +
            "end\n", // one number twice
        head + "job 1 x41 x 0 x 0 0 0\n" + fiscal + "job 2 x41 x 0 x 0 0 0\n" + fiscal +
            "end\n", // one id twice
        head + "job 1 x41 x 0 x 0 0 0\npart fiscal\ncmd 49 x41094131\ncmd 56 x\nend\n",
        head + "job 1 x41 x 0 x 0 0 0\npart service\n" + fiscal.substr(12) + "end\n",
        head + "job 1 x41 x 0 x 0 0 0\n" + fiscal + "key x41\nend\n", // a key after the parts
        head + "job 1 x41 x 0 x 0 0 99999999999999999999\n" + fiscal + "end\n",
    };
    for (const auto& c : cases)
        EXPECT_THROW(decodeJournal(c), FiscalError) << c;
}

// A job line of form 1 has only id, part and phase, so the number and the answered count must be
// worked out on reading. Here the receipt is 48, 49, 53, 56 and the phase is opened; the count
// becomes 2, the commands before the payment. The number becomes 1, and the next job added gets 2.
TEST(FiscalJournal, TheOldFormIsStillRead) {
    const std::string fiscal = "part fiscal\ncmd 48 x312c383439312c31\ncmd 49 x41094131\n"
                               "cmd 53 x09\ncmd 56 x\n";
    Journal j = decodeJournal("routesales fiscal journal 1\nseq 40\ndone x41\njob x42 0 2\n" +
                              fiscal + "end\n");
    ASSERT_EQ(j.jobs.size(), 1u);
    EXPECT_EQ(j.jobs[0].id, "B");
    EXPECT_EQ(j.jobs[0].number, 1u);
    EXPECT_EQ(j.jobs[0].phase, Phase::Opened);
    EXPECT_EQ(j.jobs[0].acked, 2u); // the payment may be out: the device's state decides
    EXPECT_TRUE(isDone(j, "A"));
    EXPECT_EQ(addJob(j, "C", "C", {}, {}).number, 2u);
    // A whole job not yet struck off is printed.
    j = decodeJournal("routesales fiscal journal 1\nseq 40\njob x42 1 0\n" + fiscal + "end\n");
    // Part 1 of a job with one part means that nothing is left to print. Reading moves such a job
    // to the done list, so asking for B again will not print it twice.
    EXPECT_TRUE(j.jobs.empty());
    EXPECT_TRUE(isDone(j, "B"));
}

// findJob takes either text, matched against the id and the keys, or a number. The numbers are
// spelled as std::uint32_t to pick that overload plainly.
TEST(FiscalJournal, QueueFindsJobsByIdKeyAndNumber) {
    Journal j = sample();
    EXPECT_EQ(findJob(j, "продажба 7"), findJob(j, std::uint32_t{2}));
    EXPECT_EQ(findJob(j, "file 1:3 3 4 5"), findJob(j, std::uint32_t{2}));
    EXPECT_EQ(findJob(j, "file 1:4 3 4 5"), nullptr);
    EXPECT_EQ(findJob(j, std::uint32_t{4}), nullptr);
    const PendingJob* dropped = findJob(j, std::uint32_t{3});
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->state, PendingJob::State::Dropped);
    EXPECT_TRUE(dropped->parts.empty());
    // Dropped jobs stay listed, the oldest forgotten beyond the bound.
    for (std::size_t i = 0; i < kMaxDropped + 3; ++i)
        dropJob(j, addJob(j, "d" + std::to_string(i), "d", {}, kParts).number);
    // Job 3 was dropped already, so kMaxDropped + 3 more make kMaxDropped + 4 in all and the four
    // oldest go, job 3 first. The 2 are the waiting and the refused job, which the bound does not
    // touch.
    EXPECT_EQ(j.jobs.size(), 2 + kMaxDropped);
    EXPECT_EQ(findJob(j, std::uint32_t{3}), nullptr);
    EXPECT_EQ(decodeJournal(encodeJournal(j)), j);
    // 1000000000 is still read as the next number, while 1000000001 is refused as damage. At that
    // end addJob throws and gives out no number.
    Journal last = decodeJournal("routesales fiscal journal 2\nseq 32\nnext 1000000000\nend\n");
    EXPECT_THROW(addJob(last, "x", "x", {}, kParts), FiscalError);
}

TEST(FiscalJournal, FileMissingEmptyOrTooLarge) {
    rs::test::TempAppDir dir;
    const std::string path = journalPathIn(rs::appDir());
    // A missing file is an empty journal, as on a first run. A file that exists but cannot be read
    // as a whole is an error, because taking it for empty would forget which receipts were
    // printed.
    EXPECT_EQ(loadJournal(path), Journal{});
    saveJournal(path, sample());
    EXPECT_EQ(loadJournal(path), sample());
    for (const std::string& bytes :
         {std::string(kMaxJournalBytes + 1, 'x'), std::string("routesales fiscal journal 2\n")}) {
        {
            // The stream lives in its own block so that it is flushed and closed before the
            // journal is loaded.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        try {
            loadJournal(path);
            ADD_FAILURE();
        } catch (const FiscalError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Дневникът на фискалния печат '" + path + "' е повреден.");
        }
    }
    // A queue that outgrows the bound is refused before it is written.
    Journal big;
    // Each job carries 200 characters, which are 400 hex digits in the file, so 4000 jobs come to
    // more than 1.6 million bytes.
    const std::vector<JobPart> parts = {
        {JobPart::Kind::Service, {{38, ""}, {42, std::string(200, 'a')}, {39, ""}}}};
    for (int i = 0; i < 4000; ++i)
        addJob(big, std::to_string(i), "", {}, parts);
    // A good journal is put in place first, so that the last check can show the refused save left
    // it as it was.
    saveJournal(path, sample());
    EXPECT_THROW(saveJournal(path, big), FiscalError);
    EXPECT_EQ(loadJournal(path), sample());
}

// A save cut off by a power cut leaves its temporary file; the next print's open removes the
// journal's own and nothing else of the program's folder.
TEST(FiscalJournal, OpeningRemovesOnlyTheJournalsLeftovers) {
    rs::test::TempAppDir dir;
    const std::string path = journalPathIn(rs::appDir());
    saveJournal(path, sample());
    // A leftover is the journal's file name, a dot, 16 hex digits and .rstmp, with nothing before
    // or after. Each name in the kept list breaks one piece of that: another file's name, a g
    // among the digits, a further suffix, a prefix.
    const std::vector<std::string> gone = {"fiscal_journal.txt.0123456789abcdef.rstmp",
                                           "fiscal_journal.txt.fedcba9876543210.rstmp"};
    const std::vector<std::string> kept = {"test_ticket.txt.0123456789abcdef.rstmp",
                                           "fiscal_journal.txt.0123456789abcdeg.rstmp",
                                           "fiscal_journal.txt.0123456789abcdef.rstmp.bak",
                                           "xfiscal_journal.txt.0123456789abcdef.rstmp"};
    for (const auto* names : {&gone, &kept})
        for (const auto& name : *names)
            std::ofstream(rs::appDir() + name) << "cut short";
    EXPECT_EQ(openJournal(path), sample());
    for (const auto& name : gone)
        EXPECT_FALSE(rs::platform::fileExists(rs::appDir() + name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(rs::platform::fileExists(rs::appDir() + name)) << name;
}

// The printer's steps of a job as it leaves the queue printed or waits set aside.
TEST(FiscalJournal, RetiredAndSetAsideJobs) {
    Journal j = sample();
    PendingJob& first = j.jobs.front();
    setJobAside(first, "why");
    EXPECT_EQ(first.state, PendingJob::State::Refused);
    EXPECT_EQ(first.reason, "why");
    EXPECT_EQ(first.phase, Phase::Pending);
    EXPECT_EQ(first.acked, 0u);
    EXPECT_EQ(first.part, 1u); // parts printed before stay printed
    // The argument is a position in the queue, not a job number: position 1 holds job 2. Its id
    // and both its keys go to the done list, and jobs 1 and 3 remain.
    retireJob(j, 1);
    ASSERT_EQ(j.jobs.size(), 2u);
    EXPECT_EQ(j.jobs[1].number, 3u);
    for (const char* id : {"продажба 7", "file 1:2 3 4 5", "file 1:3 3 4 5"})
        EXPECT_TRUE(isDone(j, id)) << id;
    // Job 3 was dropped without printing, so its id must not count as done.
    EXPECT_FALSE(isDone(j, "продажба 8"));
}

// The ids 0 to kMaxDone + 4 are five too many, so 0 to 4 are forgotten. Marking 7 again must add
// no second entry, since that would push out 5 as well.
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

// Lines may end in CRLF or a bare LF, and the last may have no ending. The data is everything
// after the second arrow, so the tab before the sum belongs to the payment's data. The kind of the
// part follows from its commands.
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

// Empty lines after the last command are ignored in any mix of endings, but one before or between
// commands is an error that names its line, counted from 1. A line with a single space is not
// empty; it is refused for not starting with CMD->.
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

// The first five lists break the form of a line or the rule on gaps, the others the shape of a
// receipt. Both calls stand inside the check because either may be the one that throws.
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

// Without a point the number already is in hundredths, so "+1250" and "12.50" are the same amount.
// With a point it is in whole units with one or two decimals: "12.5" gives 1250, not 125 or 1205.
// A point with no digit after it, a third decimal, a comma or too large a number gives no value.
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
