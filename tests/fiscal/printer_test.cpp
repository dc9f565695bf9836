// The exactly-once rules against the simulated device on an in-memory line: every fault at
// every frame of a job, and each check made on what the device printed.

#include "device.h"

#include "base/paths.h"
#include "base/text.h"
#include "fiscal/printer.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

using namespace rs::fiscal;
using rs::fiscalsim::countPrintout;
using rs::fiscalsim::Device;
using rs::fiscalsim::DeviceMemory;
using rs::fiscalsim::DeviceTransport;
using rs::fiscalsim::Faults;

namespace {

// Part 0 is the fiscal receipt (48 open, 49 sale, 53 payment, 56 close) and part 1 the invoice (38
// open, three lines of 42, 39 close). In a clean run frames 1 and 2 ask for the state, 3 to 6 are
// the receipt and 7 to 11 the invoice. The frame numbers in the tests below are read from this.
// The password is part of the open command's data.
std::vector<JobPart> saleJob(const std::string& password = "8491") {
    using rs::text::toCp1251;
    return {
        jobPartOf(parseCommandList(toCp1251("CMD->48->1," + password +
                                            ",1\r\nCMD->49->ПЛАЩАНЕ\tБ12.50\r\n"
                                            "CMD->53->\t+12.50\r\nCMD->56->\r\n"))),
        jobPartOf(parseCommandList(toCp1251("CMD->38->\r\nCMD->42->ФАКТУРА\r\nCMD->42->ред 2\r\n"
                                            "CMD->42->ред 3\r\nCMD->39->\r\n")))};
}

// Frames of a clean run of saleJob: 74, 76, then 4 + 5 commands.
constexpr int kJobFrames = 11;

// One device and one journal through several runs of the sender.
class Bench {
public:
    Bench() : journal(journalPathIn(rs::appDir())) {}

    // One run of the sender; the error text, or empty on success.
    std::string run(const std::string& id = "sale 1", int killAfterWrites = 0,
                    const std::string& password = "8491") {
        // The job is built anew for each run, as a caller asking again would do. What ties the
        // runs together is the id, not the content.
        return runJob(id, saleJob(password), killAfterWrites);
    }
    std::string runJob(const std::string& id, const std::vector<JobPart>& parts,
                       int killAfterWrites = 0) {
        // The line and the printer last for one run only. What passes to the next run is the
        // journal file and the device, so a rerun knows no more than a newly started sender would.
        // A killAfterWrites of 0 means the sender is not killed.
        DeviceTransport line(device);
        line.killAfterWrites(killAfterWrites);
        try {
            FiscalPrinter printer(line, journal);
            printer.print(id, parts);
            return {};
        } catch (const FiscalError& e) {
            return e.what();
        } catch (const DeviceTransport::SenderKilled&) {
            return "killed";
        }
    }

    // The device switched off and on, paper put back when asked.
    void restart(bool refill = false) {
        // Collected first, because the device is replaced below and its printout and log of
        // requests go with it.
        collect();
        DeviceMemory m = device.memory();
        if (refill)
            m.paper = true;
        // Only the zero tender is carried over, being how this device always reports. The faults
        // tied to a frame are dropped, or the rerun would be cut as well. The new device's log
        // starts empty, so seen goes back to 0.
        Faults kept;
        kept.zeroTender = device.faults().zeroTender;
        device = Device::switchedOn(m, kept);
        seen = 0;
    }

    // Gives all that was printed since the bench was made, across restarts, so it can be asked for
    // repeatedly.
    std::string printout() {
        collect();
        return paper;
    }

    // No two different commands in a row under one SEQ: else the device would not run the second.
    bool seqsNeverReused() {
        collect();
        for (std::size_t i = 1; i < requests.size(); ++i) {
            const auto &a = requests[i - 1], &b = requests[i];
            // The same request again under its old SEQ is a resend and is allowed. The list also
            // spans restarts, so the first request after a power cut is compared with the last one
            // before it.
            if (a.seq == b.seq && (a.code != b.code || a.data != b.data))
                return false;
        }
        return true;
    }

    // Must stay declared before the journal's path: members are made in the order of declaration,
    // and the path is taken from the program folder that this one sets up.
    rs::test::TempAppDir dir;
    std::string journal;
    Device device;

private:
    // The device's log of requests keeps growing, so seen marks how much of it is already copied;
    // the printout is taken away from the device each time.
    void collect() {
        paper += device.takePrintout();
        const auto& r = device.received();
        requests.insert(requests.end(), r.begin() + static_cast<std::ptrdiff_t>(seen), r.end());
        seen = r.size();
    }
    std::string paper;
    std::vector<Request> requests;
    std::size_t seen = 0;
};

// The last service receipt of the printout holds the whole invoice.
bool endsWithWholeInvoice(const std::string& printout) {
    // Only the end of the printout is compared. An invoice cut halfway and then printed again in
    // full passes, which is why the tests with cuts count fiscal receipts strictly but leave
    // service receipts uncounted.
    return printout.ends_with("=== СЛУЖЕБЕН БОН ===\n#ФАКТУРА#\n#ред 2#\n#ред 3#\n"
                              "=== КРАЙ НА СЛУЖЕБЕН БОН ===\n");
}

// The second run asks with an id already done and sends no receipt. "sale 2" has the very same
// content and does print: a job is known by its id, not by what it says.
TEST(FiscalJob, PrintsOnceAndNeverAgain) {
    Bench b;
    EXPECT_EQ(b.run(), "");
    EXPECT_EQ(b.run(), "");
    const auto count = countPrintout(b.printout());
    EXPECT_EQ(count.fiscal, 1);
    EXPECT_EQ(count.service, 1);
    EXPECT_EQ(count.cancelled, 0);
    EXPECT_NE(b.printout().find("ПЛАЩАНЕ  Б  12.50\nОБЩО  12.50\nВ БРОЙ  12.50\n"),
              std::string::npos);
    EXPECT_TRUE(endsWithWholeInvoice(b.printout()));
    EXPECT_TRUE(loadJournal(b.journal).jobs.empty());
    EXPECT_EQ(b.run("sale 2"), "");
    EXPECT_EQ(countPrintout(b.printout()).fiscal, 2);
}

// These faults must be overcome within a single run, by waiting or resending. So the run reports
// no error, and a cancelled receipt would already mean that recovery went too far.
TEST(FiscalJob, LineFaultsAtEveryFramePrintOnce) {
    enum Kind { Nak, Drop, Damage, Syns };
    for (Kind kind : {Nak, Drop, Damage, Syns}) {
        for (int n = 1; n <= kJobFrames; ++n) {
            Bench b;
            Faults& f = b.device.faults();
            if (kind == Nak)
                f.nak = {n};
            else if (kind == Drop)
                f.drop = {n};
            else if (kind == Damage)
                f.damage = {n};
            else
                f.syns = {{n, 40}}; // 2.4 s: longer than the 500 ms answer wait
            EXPECT_EQ(b.run(), "") << kind << " at " << n;
            const auto count = countPrintout(b.printout());
            EXPECT_EQ(count.fiscal, 1) << kind << " at " << n;
            EXPECT_EQ(count.service, 1) << kind << " at " << n;
            EXPECT_EQ(count.cancelled, 0) << kind << " at " << n;
            EXPECT_TRUE(b.seqsNeverReused()) << kind << " at " << n;
        }
    }
}

TEST(FiscalJob, PaperOutAtEveryFrameThenARerunPrintsOnce) {
    for (int n = 1; n <= kJobFrames; ++n) {
        Bench b;
        b.device.faults().paperOutAt = n;
        const std::string error = b.run();
        if (n <= 3) // 74 and 76 need no paper; the open command then finds none
            EXPECT_EQ(error, "Фискалното устройство не изпълни команда 48: Няма хартия.") << n;
        else
            EXPECT_NE(error.find("Няма хартия."), std::string::npos) << n << ": " << error;
        // The receipt is closed by frame 6, so only paper that runs out from frame 7 on leaves a
        // finished one behind. Unlike a refusal for content, lack of paper keeps the job waiting,
        // and the rerun goes on with it.
        EXPECT_EQ(countPrintout(b.printout()).fiscal, n >= 7 ? 1 : 0) << n;
        b.restart(true);
        EXPECT_EQ(b.run(), "") << n;
        const auto count = countPrintout(b.printout());
        // Paper gone at frame 4 or 5 stops the sale or the payment, leaving an open, unpaid
        // receipt that is cancelled. At frame 6 the payment has gone through, so the rerun must
        // close that receipt and not start another.
        EXPECT_EQ(count.fiscal, 1) << n;
        // an unpaid receipt is cancelled and printed again
        EXPECT_EQ(count.cancelled, n >= 4 && n <= 5 ? 1 : 0) << n;
        EXPECT_TRUE(endsWithWholeInvoice(b.printout())) << n;
        EXPECT_TRUE(b.seqsNeverReused()) << n;
    }
}

// The device has received the last frame but the sender never learns the answer, so the journal
// may be one command behind. The third run shows that the finished job was also struck off, not
// just printed.
TEST(FiscalJob, SenderKilledAfterEveryWriteThenARerunPrintsOnce) {
    for (int n = 1; n <= kJobFrames; ++n) {
        Bench b;
        EXPECT_EQ(b.run("sale 1", n), "killed") << n;
        EXPECT_EQ(b.run(), "") << n;
        const auto count = countPrintout(b.printout());
        EXPECT_EQ(count.fiscal, 1) << n;
        EXPECT_TRUE(endsWithWholeInvoice(b.printout())) << n;
        EXPECT_TRUE(b.seqsNeverReused()) << n;
        EXPECT_EQ(b.run(), "") << n;
        EXPECT_EQ(countPrintout(b.printout()).fiscal, 1) << n;
    }
}

TEST(FiscalJob, PowerCutAfterEveryFrameThenARerunPrintsOnce) {
    for (int n = 1; n <= kJobFrames; ++n) {
        Bench b;
        b.device.faults().powerOffAfter = n;
        EXPECT_EQ(b.run(), "Фискалното устройство не отговаря.") << n;
        // Restarting keeps the device's memory, including any open receipt. That memory and the
        // journal are all the rerun has to decide from.
        b.restart();
        EXPECT_EQ(b.run(), "") << n;
        const auto count = countPrintout(b.printout());
        EXPECT_EQ(count.fiscal, 1) << n;
        EXPECT_TRUE(endsWithWholeInvoice(b.printout())) << n;
        EXPECT_TRUE(b.seqsNeverReused()) << n;
    }
}

TEST(FiscalJob, KilledDuringTheRerunToo) {
    // A second cut while the first one is being finished.
    for (int first = 3; first <= kJobFrames; first += 2)
        for (int second = 1; second <= 6; ++second) {
            Bench b;
            EXPECT_EQ(b.run("sale 1", first), "killed");
            // The result is not checked: a rerun with little left to do may finish before it
            // reaches its limit of writes. The run after it must succeed either way.
            b.run("sale 1", second);
            EXPECT_EQ(b.run(), "") << first << "/" << second;
            EXPECT_EQ(countPrintout(b.printout()).fiscal, 1) << first << "/" << second;
            EXPECT_TRUE(endsWithWholeInvoice(b.printout())) << first << "/" << second;
        }
}

// The failed job stays in the journal, so the same id is carried on once the device answers, with
// nothing printed before that.
TEST(FiscalJob, SilentDeviceFailsClearlyAndPrintsNothing) {
    Bench b;
    b.device.faults().silent = true;
    EXPECT_EQ(b.run(), "Фискалното устройство не отговаря.");
    EXPECT_EQ(b.printout(), "");
    b.device.faults().silent = false;
    EXPECT_EQ(b.run(), "");
    EXPECT_EQ(countPrintout(b.printout()).fiscal, 1);
}

TEST(FiscalJob, ASlowDeviceIsHeldToTheJobsLimitThenARerunPrintsOnce) {
    Bench b;
    // Every frame answered after 12 s of SYNs: each command inside its own limit, the whole
    // job (9 commands: 132 s with the state's two) not.
    for (int n = 1; n <= kJobFrames; ++n)
        b.device.faults().syns[n] = 200;
    // The printer below is given no limits of its own, so these default values are used to work
    // out the expected message and time. It is made here and not through run() because the test
    // needs the error's kind and the line's clock.
    const LinkLimits limits;
    DeviceTransport line(b.device);
    try {
        FiscalPrinter printer(line, b.journal);
        printer.print("sale 1", saleJob());
        ADD_FAILURE() << "no error";
    } catch (const FiscalError& e) {
        EXPECT_EQ(e.kind(), FiscalError::Kind::NoAnswer);
        EXPECT_EQ(e.what(), "Фискалното устройство не завърши печата за " +
                                std::to_string(limits.jobLimit(9).count() / 1000) + " с.");
    }
    // The line keeps its own simulated time, starting from zero, so minutes pass without real
    // waiting. The two state requests fall outside the job's limit and may take one command limit
    // each; the 9 commands of both parts share the job's limit.
    EXPECT_LE(line.now() - std::chrono::steady_clock::time_point{},
              2 * limits.commandLimit + limits.jobLimit(9));
    // The limit came in the invoice: the receipt before it is printed, the invoice is not.
    EXPECT_EQ(countPrintout(b.printout()).fiscal, 1);
    EXPECT_FALSE(endsWithWholeInvoice(b.printout()));
    b.device.faults().syns.clear();
    EXPECT_EQ(b.run(), "");
    EXPECT_EQ(countPrintout(b.printout()).fiscal, 1);
    EXPECT_TRUE(endsWithWholeInvoice(b.printout()));
}

// The open's data as refused is kept in the journal, and an open with the same data is then held
// back before it reaches the device, for any sale. A different password makes the data differ,
// which lets the queue move again.
TEST(FiscalJob, WrongPasswordIsNeverSentTwice) {
    Bench b;
    DeviceMemory m;
    m.password = "1111";
    b.device = Device(m);
    // Counts the open commands in the device's own log, so an open that was sent and refused
    // counts too.
    auto opens = [&] {
        int n = 0;
        for (const auto& r : b.device.received())
            n += r.code == 48;
        return n;
    };
    const std::string first = b.run();
    EXPECT_NE(first.find("отказа паролата"), std::string::npos) << first;
    EXPECT_EQ(opens(), 1);
    const std::string second = b.run();
    EXPECT_NE(second.find("не се отваря повторно"), std::string::npos) << second;
    // The same text for another sale, because the earlier job is still at the head of the queue
    // and stops on the same refused open.
    EXPECT_EQ(b.run("sale 2"), second);
    EXPECT_EQ(opens(), 1);
    EXPECT_EQ(b.printout(), "");
    // With the password corrected, the next sale finishes the waiting one with it.
    EXPECT_EQ(b.run("sale 2", 0, "1111"), "");
    // One refused open and one for each of the two sales. The waiting sale was queued with the old
    // password and must have been opened with the new one.
    EXPECT_EQ(opens(), 3);
    EXPECT_EQ(countPrintout(b.printout()).fiscal, 2);
}

// The commands go straight to the device, so the journal knows nothing of the open receipt. What
// happens to it depends on payment: an unpaid one is cancelled, while a paid one is closed and
// counts as printed, giving 2 fiscal receipts with the job's own. An open service receipt is ended
// without a cancellation.
TEST(FiscalJob, ForeignOpenReceiptsAreEndedBeforeANewJob) {
    struct Case {
        const char* name;
        std::vector<Command> before;
        int fiscal, cancelled;
    };
    const Case cases[] = {
        {"unpaid fiscal",
         {{48, "1,8491,1"},
          {49, "x\t\xc1"
               "1.00"}},
         1,
         1},
        {"paid fiscal",
         {{48, "1,8491,1"},
          {49, "x\t\xc1"
               "1.00"},
          {53, "\t"}},
         2,
         0},
        {"service", {{38, ""}, {42, "x"}}, 1, 0},
    };
    for (const auto& c : cases) {
        Bench b;
        std::uint8_t seq = 0x60;
        for (const auto& cmd : c.before)
            b.device.receive(buildRequest(seq++, cmd.code, cmd.data));
        EXPECT_EQ(b.run(), "") << c.name;
        const auto count = countPrintout(b.printout());
        EXPECT_EQ(count.fiscal, c.fiscal) << c.name;
        EXPECT_EQ(count.cancelled, c.cancelled) << c.name;
        EXPECT_TRUE(endsWithWholeInvoice(b.printout())) << c.name;
    }
}

TEST(FiscalJob, StateInWords) {
    Bench b;
    DeviceTransport line(b.device);
    FiscalPrinter printer(line, b.journal);
    EXPECT_EQ(
        describeState(printer.readState()),
        (std::vector<std::string>{"Отворен бон: няма", "Хартия: има", "Фискална памет: изправна"}));
    b.device.receive(buildRequest(0x70, 48, "1,8491,1"));
    // Numbered from the frames the device has already had, so that the paper runs out at the very
    // next one, the state request below.
    b.device.faults().paperOutAt = b.device.frames() + 1;
    const DeviceState st = printer.readState();
    EXPECT_TRUE(st.fiscalOpen);
    EXPECT_EQ(describeState(st), (std::vector<std::string>{"Отворен бон: фискален", "Хартия: няма",
                                                           "Фискална памет: изправна"}));
}

// Five writes reach the payment, leaving a receipt paid but not closed. A single command such as
// the Z report must first finish the waiting job, or the report would meet an open receipt; the
// printout must therefore end with the report.
TEST(FiscalJob, ReportsAfterTheUnfinishedJob) {
    Bench b;
    EXPECT_EQ(b.run("sale 1", 5), "killed");
    DeviceTransport line(b.device);
    FiscalPrinter printer(line, b.journal);
    EXPECT_TRUE(printer.hasPending());
    printer.command(69, "0");
    EXPECT_FALSE(printer.hasPending());
    const std::string out = b.printout();
    EXPECT_EQ(countPrintout(out).fiscal, 1);
    EXPECT_TRUE(out.ends_with("=== ОТЧЕТ ДНЕВЕН Z ===\n")) << out;
}

// A device that reports a tender of 0 before any payment, cut (killed sender, power) after
// every frame: the receipt cut right after its open is cancelled and printed again, never
// closed as paid, and every later run finds nothing left.
TEST(FiscalJob, ZeroTenderDeviceCutAtEveryFramePrintsOnce) {
    // With such a device, the mere presence of a tender does not show that the receipt was paid.
    // Frames 3 and 4 are the open and the sale, so a cut there must lead to a cancellation; from
    // frame 5 the payment is in and the receipt is closed. Killing the sender and cutting the
    // power must give the same counts.
    for (bool power : {false, true})
        for (int n = 1; n <= kJobFrames; ++n) {
            Bench b;
            b.device.faults().zeroTender = true;
            if (power) {
                b.device.faults().powerOffAfter = n;
                EXPECT_EQ(b.run(), "Фискалното устройство не отговаря.") << n;
                b.restart();
            } else {
                EXPECT_EQ(b.run("sale 1", n), "killed") << n;
            }
            EXPECT_EQ(b.run(), "") << power << " at " << n;
            EXPECT_EQ(b.run(), "") << power << " at " << n;
            const auto count = countPrintout(b.printout());
            EXPECT_EQ(count.fiscal, 1) << power << " at " << n;
            EXPECT_EQ(count.cancelled, n >= 3 && n <= 4 ? 1 : 0) << power << " at " << n;
            EXPECT_TRUE(endsWithWholeInvoice(b.printout())) << power << " at " << n;
            EXPECT_TRUE(loadJournal(b.journal).jobs.empty()) << power << " at " << n;
        }
}

// The journal's count of answered commands against the device's state, each way they can
// stand: where they disagree nothing is printed a second time and the job is set aside.
TEST(FiscalJob, RecoveryWeighsTheAnsweredPaymentAgainstTheDevice) {
    // The payment is the third command and goes out only after the two before it are answered.
    // With 2 answered, the device may be paid or not, and its state decides: close or cancel and
    // reprint. With 3 answered an unpaid device contradicts the journal, and so does a paid one
    // with only 1 answered. In those two rows the receipt is cancelled or closed as the device has
    // it, and the job is set aside instead of printed again.
    struct Case {
        const char* name;
        int sent; // commands of the receipt the device ran
        Phase phase;
        std::size_t acked; // commands the journal saw answered
        bool zeroTender;
        int fiscal, cancelled;
        bool setAside;
    };
    const Case cases[] = {
        {"paid and answered", 3, Phase::Opened, 3, false, 1, 0, false},
        {"payment out, answer lost", 3, Phase::Opened, 2, false, 1, 0, false},
        {"payment not sent", 2, Phase::Opened, 2, false, 1, 1, false},
        {"cut after the open", 1, Phase::Opened, 1, true, 1, 1, false},
        {"open out, answer lost", 1, Phase::Opening, 0, true, 1, 1, false},
        {"answered, device unpaid", 2, Phase::Opened, 3, false, 0, 1, true},
        {"device paid, never sent", 3, Phase::Opened, 1, false, 1, 0, true},
    };
    for (const auto& c : cases) {
        Bench b;
        b.device.faults().zeroTender = c.zeroTender;
        const auto parts = saleJob();
        std::uint8_t seq = 0x60;
        // Only the first c.sent commands of the receipt are run, directly on the device. The
        // journal is then written by hand to claim what it saw, which allows pairs that no simple
        // cut would produce.
        for (int i = 0; i < c.sent; ++i)
            b.device.receive(buildRequest(seq++,
                                          parts[0].commands[static_cast<std::size_t>(i)].code,
                                          parts[0].commands[static_cast<std::size_t>(i)].data));
        Journal j;
        // The id and the parts match what run() asks for by default, so that run takes up this job
        // and does not add a second one.
        PendingJob& job = addJob(j, "sale 1", "sale 1", {}, parts);
        job.phase = c.phase;
        job.acked = c.acked;
        saveJournal(b.journal, j);

        const std::string error = b.run();
        const auto count = countPrintout(b.printout());
        EXPECT_EQ(count.fiscal, c.fiscal) << c.name;
        EXPECT_EQ(count.cancelled, c.cancelled) << c.name;
        const Journal after = loadJournal(b.journal);
        if (c.setAside) {
            EXPECT_NE(error.find("Печат № 1 (sale 1) е оставен настрана: "), std::string::npos)
                << c.name << ": " << error;
            ASSERT_EQ(after.jobs.size(), 1u) << c.name;
            EXPECT_EQ(after.jobs[0].state, PendingJob::State::Refused) << c.name;
            EXPECT_EQ(b.run("sale 2"), "") << c.name; // the next job is not held up
            EXPECT_EQ(countPrintout(b.printout()).fiscal, c.fiscal + 1) << c.name;
        } else {
            EXPECT_EQ(error, "") << c.name;
            EXPECT_TRUE(endsWithWholeInvoice(b.printout())) << c.name;
            EXPECT_TRUE(after.jobs.empty()) << c.name;
        }
    }
}

// A job the device refuses for its content (a line text of 43 characters, a command it does
// not know) is cancelled and set aside with the device's reason; the next job and a Z report
// print, and the refused one is neither retried nor lost until retried or dropped.
TEST(FiscalJob, ARefusedJobIsSetAsideAndTheNextOnesPrint) {
    using rs::text::toCp1251;
    const std::string tooLong(43, 'X');
    struct Case {
        const char* name;
        std::string list;
        std::string reason;
        int cancelled, service;
        std::size_t refusedAt;
    };
    // The refusedAt is the command's place in its list, from 0: 49 is at 1 and 99 at 2. The open
    // fiscal receipt is cancelled, whereas the service receipt is ended and still counts as one
    // printed, hence the 1 in the second row.
    const Case cases[] = {
        {"long line text",
         "CMD->48->1,8491,1\r\nCMD->49->" + tooLong + "\tБ1.00\r\nCMD->53->\t\r\nCMD->56->\r\n",
         "Фискалното устройство не изпълни команда 49: Синтактична грешка в данните на "
         "командата.",
         1, 0, 1},
        {"unknown command", "CMD->38->\r\nCMD->42->ред\r\nCMD->99->x\r\nCMD->39->\r\n",
         "Фискалното устройство не изпълни команда 99: Невалиден код на команда.", 0, 1, 2},
    };
    for (const auto& c : cases) {
        Bench b;
        const std::vector<JobPart> bad = {jobPartOf(parseCommandList(toCp1251(c.list)))};
        const std::string error = b.runJob("bad", bad);
        EXPECT_EQ(error, "Печат № 1 (bad) е оставен настрана: " + c.reason +
                             " Следващите печати продължават (routesales-fiscal jobs; retry 1 "
                             "или drop 1).")
            << c.name;
        EXPECT_EQ(b.run("sale 1"), "") << c.name;
        {
            DeviceTransport line(b.device);
            FiscalPrinter printer(line, b.journal);
            printer.command(69, "0");
            // The refused job is still in the journal here, yet it does not count as pending;
            // otherwise it would hold up each later report.
            EXPECT_FALSE(printer.hasPending()) << c.name;
        }
        // Answered from the reason kept in the journal. That nothing was sent shows in the checks
        // below: the Z report is still last on the paper, and the refused command reached the
        // device once.
        EXPECT_EQ(b.runJob("bad", bad), error) << c.name; // asked again: not sent again
        const std::string out = b.printout();
        const auto count = countPrintout(out);
        EXPECT_EQ(count.fiscal, 1) << c.name;
        EXPECT_EQ(count.cancelled, c.cancelled) << c.name;
        EXPECT_EQ(count.service, 1 + c.service) << c.name;
        EXPECT_TRUE(out.ends_with("=== ОТЧЕТ ДНЕВЕН Z ===\n")) << out;
        int refusedSends = 0;
        const Command& refused = bad[0].commands[c.refusedAt];
        for (const auto& r : b.device.received())
            refusedSends += r.code == refused.code && r.data == refused.data;
        EXPECT_EQ(refusedSends, 1) << c.name;
        Journal j = loadJournal(b.journal);
        ASSERT_EQ(j.jobs.size(), 1u) << c.name;
        EXPECT_EQ(j.jobs[0].state, PendingJob::State::Refused) << c.name;
        EXPECT_EQ(j.jobs[0].reason, c.reason) << c.name;
        // The drop is saved to the file because the next run reads the journal from there. The id
        // then stays known, so asking for it again gives a message and no print.
        dropJob(j, 1);
        saveJournal(b.journal, j);
        EXPECT_EQ(b.runJob("bad", bad), "Печат № 1 (bad) е премахнат и не се печата.") << c.name;
    }
}

// Jobs queued while the device is off print in the order they came, none dropped.
TEST(FiscalJob, JobsQueuedWhileTheDeviceFailsPrintInOrder) {
    using rs::text::toCp1251;
    // A service receipt with a single line, which is the job's own id, so the order of the
    // printout can be read from the paper.
    auto invoice = [](const std::string& line) {
        return std::vector<JobPart>{jobPartOf(
            parseCommandList(toCp1251("CMD->38->\r\nCMD->42->" + line + "\r\nCMD->39->")))};
    };
    Bench b;
    b.device.faults().silent = true;
    // Each call fails, but the job is already in the journal by then, which is what makes it print
    // later.
    for (const char* id : {"first", "second", "third"})
        EXPECT_EQ(b.runJob(id, invoice(id)), "Фискалното устройство не отговаря.");
    EXPECT_EQ(loadJournal(b.journal).jobs.size(), 3u);
    b.device.faults().silent = false;
    // Asking for the second job runs the whole queue: the first is printed before it and the third
    // after it, and the second is not queued twice.
    EXPECT_EQ(b.runJob("second", invoice("second")), "");
    EXPECT_EQ(b.printout(), "=== СЛУЖЕБЕН БОН ===\n#first#\n=== КРАЙ НА СЛУЖЕБЕН БОН ===\n"
                            "=== СЛУЖЕБЕН БОН ===\n#second#\n=== КРАЙ НА СЛУЖЕБЕН БОН ===\n"
                            "=== СЛУЖЕБЕН БОН ===\n#third#\n=== КРАЙ НА СЛУЖЕБЕН БОН ===\n");
    EXPECT_TRUE(loadJournal(b.journal).jobs.empty());
}

} // namespace

// The simulator's memory left by an older build is read as it was written, and the same memory
// is written to the same bytes.
TEST(FiscalSimMemory, TheFileFormIsAsBefore) {
    // Each line is a name, an equals sign and a value, with the last answer in hex, two digits a
    // byte. Its middle byte is 0a, a newline, which would split the line if written raw. The
    // amounts are in hundredths, and open=1 is a fiscal receipt.
    const std::string bytes = "routesales fiscal device 1\npassword=0000\nall=7\nfiscal=5\n"
                              "closed=4\ncancelled=1\nz=2\nopen=1\nitems=3\namount=-1250\n"
                              "tender=1300\npaper=0\nseq=90\nanswer=010a7f\n";
    DeviceMemory m;
    m.password = "0000";
    m.allReceipts = 7;
    m.fiscalReceipts = 5;
    m.closedFiscal = 4;
    m.cancelled = 1;
    m.zReports = 2;
    m.open = DeviceMemory::Open::Fiscal;
    m.items = 3;
    m.amount = -1250;
    m.tender = 1300;
    m.paper = false;
    m.lastSeq = 90;
    m.lastAnswer = "\x01\n\x7f";
    EXPECT_EQ(rs::fiscalsim::encodeMemory(m), bytes);
    EXPECT_EQ(rs::fiscalsim::decodeMemory(bytes), m);
    // A tender that is absent differs from a tender of 0, so it must come back absent; the same
    // goes for an empty last answer.
    m.tender.reset();
    m.lastAnswer.clear();
    EXPECT_EQ(rs::fiscalsim::decodeMemory(rs::fiscalsim::encodeMemory(m)), m);
    // In turn: another form number, a line without an equals sign, a count that is no number, an
    // odd count of hex digits, and letters that are not hex.
    for (const char* bad :
         {"routesales fiscal device 2\n", "routesales fiscal device 1\nall\n",
          "routesales fiscal device 1\nall=x\n", "routesales fiscal device 1\nanswer=0a1\n",
          "routesales fiscal device 1\nanswer=zz\n"})
        EXPECT_THROW(rs::fiscalsim::decodeMemory(bad), rs::Error) << bad;
}
