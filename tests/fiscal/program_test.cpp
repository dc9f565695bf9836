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

class ProgramDevice : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeSaleDataDir(dir);
        previous = fiscal::setPortOpener([this](const std::string& port, int baud) {
            ++opened;
            EXPECT_EQ(port, "COM7");
            EXPECT_EQ(baud, 9600);
            return std::make_unique<fiscalsim::DeviceTransport>(device);
        });
        settings.device = {true, "COM7", 9600};
    }
    void TearDown() override { fiscal::setPortOpener(previous); }

    // A sale of 2 x 1.25 and 1 x 3.60 to "Алфа ООД": 6.10; the stock allows two.
    StoredSale sell() {
        Sale sale;
        TCustomer alfa;
        alfa.LoadById(4);
        sale.start(alfa);
        for (auto [code, quantity] : {std::pair{"3800001", "2"}, std::pair{"4", "1"}}) {
            EXPECT_NO_THROW(sale.SelectArticle(code));
            EXPECT_NO_THROW(sale.AcceptQuantity(quantity));
        }
        EXPECT_EQ(sale.lines().rowCount(), 3);
        const double total = sale.fixTotal();
        return CommitSale(sale, total, {2, 2, 1, 6.10}, settings);
    }

    std::string printout() { return paper += device.takePrintout(); }
    std::string journal() const { return fiscal::journalPathIn(appDir()); }

    test::TempAppDir dir;
    test::MessageRecorder messages;
    test::FixedClock clock{DateTime{2025, 1, 5, 14, 7, 9}};
    fiscalsim::Device device;
    ReceiptSettings settings;
    fiscal::PortOpener previous;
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
    EXPECT_TRUE(j.jobs.empty());
    EXPECT_TRUE(fiscal::isDone(j, fiscal::saleJobId(s.id)));
}

TEST_F(ProgramDevice, OffMeansTheFilesOnly) {
    settings.device.enabled = false;
    sell();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_TRUE(test::readBytes(dir.file("test_ticket.txt")).starts_with("CMD->48->1,8491,1\r\n"));
    EXPECT_FALSE(platform::fileExists(journal()));
    EXPECT_EQ(fiscal::finishAtStart(settings.device, journal()).text, "");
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

    const auto stillSilent = fiscal::finishAtStart(settings.device, journal());
    EXPECT_TRUE(stillSilent.failed);
    EXPECT_EQ(stillSilent.text, "Незавършеният печат (продажба " + std::to_string(s.id) +
                                    ") не е довършен: Фискалното устройство не отговаря.");

    device.faults().silent = false;
    const auto notice = fiscal::finishAtStart(settings.device, journal());
    EXPECT_FALSE(notice.failed);
    EXPECT_EQ(notice.text, "Незавършеният печат (продажба " + std::to_string(s.id) +
                               ") е довършен на фискалното устройство.");
    EXPECT_EQ(countPrintout(printout()).fiscal, 1);
    EXPECT_EQ(fiscal::finishAtStart(settings.device, journal()).text, "");
    sell();
    EXPECT_EQ(countPrintout(printout()).fiscal, 2);
}

TEST_F(ProgramDevice, AJobCutByAPowerCutIsFinishedByTheNextSale) {
    device.faults().powerOffAfter = 5; // 74, 76, 48, 49, 53: paid, not closed
    ASSERT_NE(sell().notPrinted, "");
    device = fiscalsim::Device::switchedOn(device.memory());
    EXPECT_EQ(sell().notPrinted, "");
    EXPECT_TRUE(messages.messages.empty());
    const auto count = countPrintout(printout());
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
        EXPECT_EQ(printout().substr(paper.size() - std::string(c.printed).size()), c.printed);
    }
    device.faults().paperOutAt = device.frames() + 1;
    EXPECT_EQ(
        fiscal::programReport(settings.device, journal(), fiscal::DeviceReport::Daily, 2025, 3),
        "Отчетът не е отпечатан: Фискалното устройство не изпълни команда 69: Няма хартия.");
}

} // namespace
} // namespace rs
