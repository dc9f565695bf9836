// The office's day as a new user runs it, with the commands of the README's Office section: the
// office imports a price list and a van load, the device syncs, the program's sale window shows
// the new price and stock, a sale is made in it, the device syncs, the settlement shows it.

#include "base/datetime.h"
#include "base/platform.h"
#include "sales/customerfrm.h"
#include "sales/paymenttypefrm.h"
#include "sales/salefrm.h"
#include "storage/datafiles.h"
#include "support/testsupport.h"
#include "widgets/guitest.h"

#include <QLabel>

#include <fstream>
#include <regex>

namespace rs {
namespace {

using test::child;
using test::click;
using test::enter;
using test::Outcome;
using test::shellWord;
using test::type;

std::string label(QWidget& w, const char* name) {
    return child<QLabel>(w, name).text().toStdString();
}

class OfficeLoop : public test::GuiTest {
protected:
    void SetUp() override {
        SaleForm = &saleForm;
        PaymentTypeForm = &paymentForm;
        CustomerForm = &customerForm;
    }
    void TearDown() override {
        SaleForm = nullptr;
        PaymentTypeForm = nullptr;
        CustomerForm = nullptr;
    }
    // A command of the README as the user types it in the application folder: the words that
    // name a file there are given as paths into it. Fails the test when it does not succeed.
    Outcome routesalesData(const std::string& args) {
        static const std::regex word(
            R"((^| )(data|office\.db|prices\.csv|route3\.csv|load\.csv)(?= |$))");
        const std::string line = std::regex_replace(
            args, word, "$1" + shellWord(platform::fromPath(dir.path()) + "/$2"));
        const std::filesystem::path streams = dir.path() / "streams";
        std::filesystem::create_directories(streams);
        const Outcome r = test::runCommand(shellWord(RS_DATA_TOOL) + " " + line, "", streams);
        EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
        return r;
    }
    void write(const std::string& name, const std::string& text) {
        test::writeBytes(dir.path() / name, text);
    }

    TSaleForm saleForm;
    TPaymentTypeForm paymentForm;
    TCustomerForm customerForm;
};

TEST_F(OfficeLoop, PriceListAndLoadDownASaleInTheProgramUpAndTheSettlement) {
    routesalesData("init --demo data"); // the salesman's device, its demo articles and customers
    // A price list as a spreadsheet saves it: BOM, CR LF; a new article.
    write("prices.csv", "\xEF\xBB\xBFid,name,measure_name,price,price1\r\n"
                        ",Чай билков 20 пак.,кутия,3.20,3.10\r\n");
    routesalesData("office import articles prices.csv --db office.db");
    const Outcome first = routesalesData("sync data --salesman 3 --db office.db");
    EXPECT_NE(first.out.find("adopted by the office: 30 article(s), 10 customer(s)"),
              std::string::npos)
        << first.out;

    // The office's articles with its ids: bread (device 1, office 2) gets a new price.
    std::string prices = routesalesData("office export articles --db office.db").out;
    const std::string bread = "\r\n2,Хляб „Добруджа“ 650 г,3800089000017,бр.,Хлебни,1.60,";
    ASSERT_NE(prices.find(bread), std::string::npos) << prices;
    prices.replace(prices.find(bread), bread.size(),
                   "\r\n2,Хляб „Добруджа“ 650 г,3800089000017,бр.,Хлебни,1.75,");
    write("prices.csv", prices);
    const Outcome changed = routesalesData("office import articles prices.csv --db office.db");
    EXPECT_NE(changed.out.find("changed id 2: price \"1.60\" -> \"1.75\""), std::string::npos)
        << changed.out;
    write("route3.csv", "id,name,address,vat_registered\r\n,Гама АД,Русе,F\r\n");
    routesalesData("office import customers route3.csv --salesman 3 --db office.db");
    write("load.csv", "article_id,quantity\r\n2,12\r\n1,6\r\n");
    routesalesData("office load --salesman 3 load.csv --db office.db");
    const Outcome down = routesalesData("sync data --salesman 3 --db office.db");
    EXPECT_NE(
        down.out.find("0 article(s) added, 1 changed; 1 customer(s) added, 0 changed; 1 load(s)\n"
                      "load 1 applied: 2 line(s)"),
        std::string::npos)
        << down.out;

    // The program shows the new price and the loaded stock, and sells.
    std::vector<std::string> shownPrices, shownStock;
    scripts.push_back([](QDialog& d) {
        type(d, "memCustomerBarcode", QStringLiteral("11")); // the office's new customer
        enter(d, "memCustomerBarcode");
        click(d, "btnOk");
    });
    scripts.push_back([&](QDialog& d) {
        for (const char* code : {"31", "1"}) { // the tea, then the bread, three loaves
            child<QLineEdit>(d, "memArticleID").clear();
            type(d, "memArticleID", QString::fromLatin1(code));
            enter(d, "memArticleID");
            shownPrices.push_back(label(d, "lblPricesData"));
            shownStock.push_back(label(d, "lblQntLeftData"));
        }
        child<QLineEdit>(d, "memQuantity").clear();
        type(d, "memQuantity", QStringLiteral("3"));
        enter(d, "memQuantity");
        scripts.push_back([](QDialog& p) { click(p, "btnOk"); }); // cash, paid in full
        click(d, "btnOk");
    });
    saleForm.StartSale({32, "8491", {}, {}});
    EXPECT_TRUE(scripts.empty()) << "the sale did not reach the payment";
    EXPECT_EQ(shownPrices, (std::vector<std::string>{"3.20,3.20", "1.75,1.75"}));
    EXPECT_EQ(shownStock, (std::vector<std::string>{"6", "132"}));
    EXPECT_TRUE(messages.errors().empty()) << messages.errors().front();

    // In the evening the settings beside the program name the office and the salesman.
    write("routesales.ini", "[Office]\r\nDatabase=" + platform::fromPath(dir.path() / "office.db") +
                                "\r\nSalesman=3\r\n");
    const Outcome evening = routesalesData("sync data");
    EXPECT_EQ(evening.out.rfind("salesman 3: 1 sale(s), 1 sale line(s), 0 payment(s) added", 0), 0u)
        << evening.out;

    const auto sales = test::readTable(dir.dataFile(files::kSales));
    ASSERT_EQ(sales.size(), 2u);
    const std::string day = isoDate(*parseDateTimeText(sales[1][1]));
    const std::string settlement =
        routesalesData("report settlement --salesman 3 --day " + day + " --csv --db office.db").out;
    // Bread: loaded 12, sold 3; the 120 it had came before the office knew the device.
    EXPECT_TRUE(
        std::regex_search(settlement, std::regex("\r\n1,2,Хляб „Добруджа“ 650 г,[0-9.]+,12.000,"
                                                 "3.000,0.000,[0-9.]+,129.000,")))
        << settlement;
    EXPECT_NE(settlement.find("\r\ncash,1,5.25,5.25,0.00\r\n"), std::string::npos) << settlement;
    EXPECT_NE(settlement.find("\r\ncash to hand in,,,5.25,\r\n"), std::string::npos) << settlement;
}

} // namespace
} // namespace rs
