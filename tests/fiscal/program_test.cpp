// The program's use of the device, without a window: a sale's two files sent as one job, the
// unfinished job finished at the next start, the fiscal reports.

#include "device.h"

#include "base/paths.h"
#include "base/platform.h"
#include "fiscal/device.h"
#include "records/records.h"
#include "sales/sale.h"
#include "sales/salecommit.h"
#include "support/fixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace rs {
namespace {

using fiscalsim::countPrintout;

// Every test works on one simulated device, which lives as long as the fixture. The port opener,
// the settings and the journal path all lead to it, so what one sale or report leaves on the
// device or in the journal is there for the next step of the same test.
class ProgramDevice : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeSaleDataDir(dir);
        // Each opening gets a new transport, but always onto the member device, so its state and
        // faults outlast a connection. The port and speed checks show that the configured values
        // reach the opener.
        previous = fiscal::setPortOpener([this](const std::string& port, int baud) {
            ++opened;
            EXPECT_EQ(port, "COM7");
            EXPECT_EQ(baud, 9600);
            return std::make_unique<fiscalsim::DeviceTransport>(device);
        });
        settings.device = {true, "COM7", 9600};
        settings.journalPath = journal();
    }
    // The installed opener captures this fixture, so it must be replaced before the fixture is
    // destroyed, or a later opening would use a dead object.
    void TearDown() override { fiscal::setPortOpener(previous); }

    // A sale of 2 x 1.25 and 1 x 3.60 to "Алфа ООД": 6.10; the stock allows two.
    StoredSale sell() {
        Sale sale;
        TCustomer alfa;
        alfa.LoadById(4);
        sale.start(alfa);
        for (auto [code, quantity] : {std::pair{"3800001", "2"}, std::pair{"4", "1"}}) {
            // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
            // method returns the stored sale.
            EXPECT_NO_THROW(sale.SelectArticle(code));
            EXPECT_NO_THROW(sale.AcceptQuantity(quantity));
        }
        // Two articles give three rows, so the row count is not the number of articles sold.
        EXPECT_EQ(sale.lines().rowCount(), 3);
        const double total = sale.fixTotal();
        return CommitSale(sale, total, {2, 2, 1, 6.10}, settings);
    }

    // Moves the new output onto the end of paper and returns all of it, so counts cover the whole
    // test so far: 1 fiscal receipt after the first sale, 2 after the second.
    std::string printout() { return paper += device.takePrintout(); }
    std::string journal() const { return fiscal::journalPathIn(appDir()); }

    test::TempAppDir dir;
    test::MessageRecorder messages;
    test::FixedClock clock{DateTime{2025, 1, 5, 14, 7, 9}};
    fiscalsim::Device device;
    ReceiptSettings settings;
    fiscal::PortOpener previous;
    // Counts the port openings; zero shows that the device was never contacted.
    int opened = 0;
    std::string paper;
};

TEST_F(ProgramDevice, ASaleIsPrintedAsOneJob) {
    const StoredSale s = sell();
    EXPECT_TRUE(messages.messages.empty());
    const std::string out = printout();
    EXPECT_EQ(countPrintout(out).fiscal, 1);
    EXPECT_EQ(countPrintout(out).service, 1);
    EXPECT_NE(out.find("ПЛАЩАНЕ  Б  6.10\nОБЩО  6.10\n"), std::string::npos) << out;
    EXPECT_NE(out.find("#Сума за плащане:          6.10#"), std::string::npos) << out;
    const fiscal::Journal j = fiscal::loadJournal(journal());
    // A finished job leaves the waiting list, yet its id is still known as done, which is what
    // stops the same sale from printing twice.
    EXPECT_TRUE(j.jobs.empty());
    EXPECT_TRUE(fiscal::isDone(j, fiscal::saleJobId(s.id)));
}

TEST_F(ProgramDevice, OffMeansTheFilesOnly) {
    // Must come before the sale, because CommitSale is given these settings.
    settings.device.enabled = false;
    sell();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_TRUE(test::readBytes(dir.file("test_ticket.txt")).starts_with("CMD->48->1,8491,1\r\n"));
    EXPECT_FALSE(platform::fileExists(journal()));
    EXPECT_EQ(fiscal::finishAtStart(settings.device, journal()).text, "");
    // nullopt means there is no error to show, not that a report was printed: here nothing is
    // sent, and the opening count stays 0.
    EXPECT_EQ(
        fiscal::programReport(settings.device, journal(), fiscal::DeviceReport::Daily, 2025, 1),
        std::nullopt);
    EXPECT_EQ(opened, 0);
}

TEST_F(ProgramDevice, AFailedPrintIsFinishedAtTheNextStart) {
    device.faults().silent = true;
    const StoredSale s = sell();
    EXPECT_TRUE(messages.messages.empty()); // the sale window shows it
    EXPECT_EQ(s.notPrinted,
              "Продажбата е записана, но касовата бележка не е отпечатана: Фискалното устройство "
              "не отговаря.\r\nНе въвеждайте продажбата отново; печатът ще бъде довършен при "
              "следващия печат или при следващото стартиране на програмата.");
    EXPECT_EQ(printout(), "");

    // A failed attempt must leave the job in the journal, otherwise the next call would have
    // nothing to finish.
    const auto stillSilent = fiscal::finishAtStart(settings.device, journal());
    EXPECT_TRUE(stillSilent.failed);
    EXPECT_EQ(stillSilent.text, "Незавършеният печат (продажба " + std::to_string(s.id) +
                                    ") не е довършен: Фискалното устройство не отговаря.");

    device.faults().silent = false;
    const auto notice = fiscal::finishAtStart(settings.device, journal());
    EXPECT_FALSE(notice.failed);
    EXPECT_EQ(notice.text, "Незавършеният печат (продажба " + std::to_string(s.id) +
                               ") е довършен на фискалното устройство.");
    // One receipt after three attempts: the two silent ones left nothing on paper.
    EXPECT_EQ(countPrintout(printout()).fiscal, 1);
    // An empty text means no job was waiting, so a start after a completed print stays quiet.
    EXPECT_EQ(fiscal::finishAtStart(settings.device, journal()).text, "");
    sell();
    EXPECT_EQ(countPrintout(printout()).fiscal, 2);
}

TEST_F(ProgramDevice, AJobCutByAPowerCutIsFinishedByTheNextSale) {
    device.faults().powerOffAfter = 5; // 74, 76, 48, 49, 53: paid, not closed
    ASSERT_NE(sell().notPrinted, "");
    // Assigns into the same object, since the opener's transports work on this member. The new
    // device is built from the old one's memory, so the receipt that was open and paid is still
    // there to be finished.
    device = fiscalsim::Device::switchedOn(device.memory());
    EXPECT_EQ(sell().notPrinted, "");
    EXPECT_TRUE(messages.messages.empty());
    const auto count = countPrintout(printout());
    // One receipt for each sale. With none cancelled, the paid receipt was carried on to its end
    // instead of being dropped and printed anew.
    EXPECT_EQ(count.fiscal, 2);
    EXPECT_EQ(count.service, 2);
    EXPECT_EQ(count.cancelled, 0);
}

TEST_F(ProgramDevice, ReportsOfTheFiscalReportsWindow) {
    struct Case {
        fiscal::DeviceReport report;
        int year, month;
        fiscal::Command command;
        const char* printed;
    };
    // Daily and financial reports share command 69 and differ only in its data; the date plays no
    // part in it. The monthly report covers the month before the given one, as two digits of month
    // and two of year: March 2025 gives 0225, January 2025 steps back to 1224, and January 2000 to
    // 1299.
    const Case cases[] = {
        {fiscal::DeviceReport::Daily, 2025, 3, {69, "0"}, "=== ОТЧЕТ ДНЕВЕН Z ===\n"},
        {fiscal::DeviceReport::Financial, 2025, 3, {69, "2"}, "=== ОТЧЕТ ДНЕВЕН X ===\n"},
        {fiscal::DeviceReport::Monthly,
         2025,
         3,
         {79, "0225"},
         "=== ОТЧЕТ ФИСКАЛНА ПАМЕТ 0225 ===\n"},
        {fiscal::DeviceReport::Monthly,
         2025,
         1,
         {79, "1224"},
         "=== ОТЧЕТ ФИСКАЛНА ПАМЕТ 1224 ===\n"},
        {fiscal::DeviceReport::Monthly,
         2000,
         1,
         {79, "1299"},
         "=== ОТЧЕТ ФИСКАЛНА ПАМЕТ 1299 ===\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fiscal::reportCommand(c.report, c.year, c.month), c.command);
        EXPECT_EQ(fiscal::programReport(settings.device, journal(), c.report, c.year, c.month),
                  std::nullopt);
        // Compares only the end of the paper, since earlier reports are still on it. The call to
        // printout() is evaluated before the argument, so paper.size() already includes the new
        // report.
        EXPECT_EQ(printout().substr(paper.size() - std::string(c.printed).size()), c.printed);
    }
    // Set relative to the frames already handled, because the reports above have used an
    // unspecified number of them.
    device.faults().paperOutAt = device.frames() + 1;
    EXPECT_EQ(
        fiscal::programReport(settings.device, journal(), fiscal::DeviceReport::Daily, 2025, 3),
        "Отчетът не е отпечатан: Фискалното устройство не изпълни команда 69: Няма хартия.");
}

// The command line's way of sending the files (routesales-fiscal send), one job per file.
std::vector<fiscal::FiscalPrinter::Outcome> sendFiles(const fiscal::DeviceSettings& device,
                                                      const std::string& journal,
                                                      const std::vector<std::string>& files) {
    std::vector<fiscal::FiscalPrinter::Outcome> out;
    for (const auto& f : files) {
        // Fresh for each file, so that ids.front() is the id of this file and not of an earlier
        // one.
        std::vector<std::string> ids;
        const auto parts = fiscal::jobFromFiles({f}, &ids);
        out.push_back(fiscal::printJob(device, journal, ids.front(), parts, f));
    }
    return out;
}

// Invoice numbers in the order the printout holds them.
std::vector<std::string> invoiceNumbers(const std::string& printout) {
    std::vector<std::string> out;
    for (auto at = printout.find("Номер"); at != std::string::npos;
         at = printout.find("Номер", at + 1)) {
        // Takes the first run of digits after the word, so "Номер 12" gives "12". A digit must
        // follow each match, as substr throws when from is npos. A number at the very end also
        // works, because the oversized length is cut to the rest of the string.
        const auto from = printout.find_first_of("0123456789", at);
        out.push_back(printout.substr(from, printout.find_first_not_of("0123456789", from) - from));
    }
    return out;
}

TEST_F(ProgramDevice, SendingTheFilesOfASaleFindsItsJob) {
    using Outcome = fiscal::FiscalPrinter::Outcome;
    const std::vector<std::string> files = {dir.file("test_ticket.txt"),
                                            dir.file("test_invoice.txt")};
    device.faults().silent = true;
    ASSERT_NE(sell().notPrinted, "");
    device.faults().silent = false;
    // The ticket file leads to the waiting job of the whole sale, which prints both receipts; the
    // invoice file then belongs to a job already done.
    EXPECT_EQ(sendFiles(settings.device, journal(), files),
              (std::vector<Outcome>{Outcome::Printed, Outcome::AlreadyPrinted}));
    EXPECT_EQ(sell().notPrinted, "");
    // The second sale printed at once, so neither of its files may print again.
    EXPECT_EQ(sendFiles(settings.device, journal(), files),
              (std::vector<Outcome>{Outcome::AlreadyPrinted, Outcome::AlreadyPrinted}));
    const auto count = countPrintout(printout());
    // Two sales and four file sends still give two receipts of each kind.
    EXPECT_EQ(count.fiscal, 2);
    EXPECT_EQ(count.service, 2);
    EXPECT_EQ(count.cancelled, 0);
}

// The second sale writes its files over the first one's while the first still waits: both
// are in the journal with their own commands, and both print, in order. Their receipts are
// byte for byte the same, and still two jobs.
TEST_F(ProgramDevice, ASecondSaleWhileTheFirstWaitsPrintsBoth) {
    device.faults().silent = true;
    const StoredSale first = sell();
    // Read now, because the second sale overwrites the file.
    const std::string ticket = test::readBytes(dir.file("test_ticket.txt"));
    const std::string firstId = fiscal::fileJobId(dir.file("test_ticket.txt"));
    const StoredSale second = sell();
    EXPECT_EQ(test::readBytes(dir.file("test_ticket.txt")), ticket);
    // Equal bytes but different ids: the id can't rest on the contents alone, or the second sale
    // would be taken for the first.
    EXPECT_NE(fiscal::fileJobId(dir.file("test_ticket.txt")), firstId);
    EXPECT_EQ(second.notPrinted, first.notPrinted);
    const fiscal::Journal waiting = fiscal::loadJournal(journal());
    // ASSERT, because the next lines index both jobs.
    ASSERT_EQ(waiting.jobs.size(), 2u);
    EXPECT_EQ(waiting.jobs[0].label, fiscal::saleJobId(first.id));
    EXPECT_EQ(waiting.jobs[1].label, fiscal::saleJobId(second.id));

    device.faults().silent = false;
    const auto notice = fiscal::finishAtStart(settings.device, journal());
    EXPECT_FALSE(notice.failed);
    EXPECT_EQ(notice.text, "Незавършеният печат (" + fiscal::saleJobId(first.id) + ", " +
                               fiscal::saleJobId(second.id) +
                               ") е довършен на фискалното устройство.");
    const std::string out = printout();
    EXPECT_EQ(countPrintout(out).fiscal, 2);
    // The receipts are otherwise alike, so only the invoice numbers can show that the first sale
    // printed first.
    EXPECT_EQ(invoiceNumbers(out), (std::vector<std::string>{std::to_string(first.invoiceNo),
                                                             std::to_string(second.invoiceNo)}));
    EXPECT_TRUE(fiscal::loadJournal(journal()).jobs.empty());
}

// Every spelling, folder or link of one file names one job; the same bytes written again
// make a new one.
TEST(FiscalFileJob, OneFileOnDiskIsOneJobWhateverItsName) {
    test::TempAppDir dir;
    const auto base = dir.path();
    const std::string bytes = "CMD->38->\r\nCMD->42->x\r\nCMD->39->\r\n";
    platform::replaceFile(dir.file("ticket.txt"), bytes);
    std::filesystem::create_directory(base / "sub");
    const auto previous = std::filesystem::current_path();
    // The relative names below count from here. The current folder belongs to the whole process,
    // so it is put back as soon as the ids are taken, before the temporary folder goes away.
    std::filesystem::current_path(base / "sub");
    std::vector<std::string> names = {"../ticket.txt", "./../ticket.txt",
                                      platform::fromPath(base) + "//ticket.txt",
                                      dir.file("ticket.txt")};
    // Creating a link can be refused, for example on Windows without the needed right. The error
    // code avoids an exception, and the link is then left out of the names.
    std::error_code ec;
    std::filesystem::create_symlink(base / "ticket.txt", base / "sub" / "link.txt", ec);
    if (!ec)
        names.push_back("link.txt");
    std::vector<std::string> ids;
    for (const auto& n : names)
        ids.push_back(fiscal::fileJobId(n));
    std::filesystem::current_path(previous);
    for (std::size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], ids[0]) << names[i];
    // The ids above must be taken before this write, since replacing the file gives it a new id
    // even with the same bytes.
    platform::replaceFile(dir.file("ticket.txt"), bytes);
    EXPECT_NE(fiscal::fileJobId(dir.file("ticket.txt")), ids[0]);
}

} // namespace
} // namespace rs
