// The real executable: exit codes, standard output and error.

#include "demodata.h"

#include "base/conversions.h"
#include "base/datetime.h"
#include "base/platform.h"
#include "records/records.h"
#include "sales/sale.h"
#include "sales/salecommit.h"
#include "storage/datafiles.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

namespace rs::datatool {
namespace {

namespace fs = std::filesystem;

using test::Outcome;

std::string q(const std::string& word) {
    return test::shellWord(word);
}

class DataToolCli : public ::testing::Test {
protected:
    Outcome run(const std::string& args, const std::string& input = "") {
        return test::runCommand(q(RS_DATA_TOOL) + " " + args, input, dir.path());
    }
    std::string file(const std::string& name) const { return dir.file(name); }

    test::TempAppDir dir;
};

TEST_F(DataToolCli, UsageErrorsExitWithTwo) {
    for (const char* args : {"", "frobnicate", "export", "import only-one.csv", "init --bogus d",
                             "check", "check a b", "backup", "restore only-one"}) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
        EXPECT_TRUE(r.out.empty()) << args;
    }
    EXPECT_EQ(run("--help").status, 0);
}

TEST_F(DataToolCli, InitThenExportPrintsTheOperators) {
    const std::string data = file("data");
    Outcome init = run("init --demo " + q(data));
    EXPECT_EQ(init.status, 0) << init.err;
    Outcome r = run("export " + q(data + "/appusers.xml"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("code,name,password\r\n") + kDemoOperator1Code + ",Иван Петров," +
                         kDemoOperator1Password + "\r\n" + kDemoOperator2Code + ",Мария Стоянова," +
                         kDemoOperator2Password + "\r\n");

    Outcome again = run("init " + q(data));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already holds"), std::string::npos) << again.err;
}

// A salesman names his folders in Bulgarian; on Windows that needs the wide command line.
TEST_F(DataToolCli, TakesADataDirectoryOfACyrillicName) {
    const std::string data = file("Данни на Иван");
    Outcome init = run("init --demo " + q(data));
    ASSERT_EQ(init.status, 0) << init.err;
    for (const std::string& name : files::all())
        EXPECT_EQ(test::readBytes(platform::toPath(data) / name),
                  test::readBytes(fs::path(RS_DEMO_DATA) / name))
            << name;

    Outcome check = run("check " + q(data));
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, data + ": nothing found\n");
    Outcome r = run("export " + q(platform::fromPath(platform::toPath(data) / "appusers.xml")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(",Иван Петров,"), std::string::npos) << r.out;
}

TEST_F(DataToolCli, ImportFromStandardInputWarnsAboutReplacedCharacters) {
    Outcome r = run("import - " + q(file("t.xml")), "id,name\r\n1,Чай 中\r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: 1 character"), std::string::npos) << r.err;
    EXPECT_EQ(test::readTable(file("t.xml")),
              (std::vector<std::vector<std::string>>{{"id", "name"}, {"1", "Чай ?"}}));

    Outcome normalize = run("normalize " + q(file("t.xml")));
    EXPECT_EQ(normalize.status, 0) << normalize.err;
    EXPECT_EQ(normalize.out, file("t.xml") + ": unchanged\n");
}

TEST_F(DataToolCli, FailuresExitWithOneAndSayWhy) {
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"export " + q(file("none.xml")), "'" + file("none.xml") + "': Grid file doesn't exists"},
        {"import " + q(file("none.csv")) + " " + q(file("t.xml")),
         "'" + file("none.csv") + "': cannot open it"},
        {"normalize " + q(file("none.xml")),
         "'" + file("none.xml") + "': Grid file doesn't exists"},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "routesales-data: " + c.message + "\n");
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_FALSE(fs::exists(file("t.xml")));
}

TEST_F(DataToolCli, ArchiveMovesOldSalesBesideTheDataAndCheckReadsTheArchive) {
    const std::string data = file("data");
    ASSERT_EQ(run("init --demo " + q(data)).status, 0);
    auto sale = [](const char* id, const char* date) {
        return std::vector<std::string>{id, date, "1", id, "5", "5", "1", "2", "1"};
    };
    test::writeTable(data + "/" + files::kSales,
                     {files::headerRow(files::kSales), sale("1", "31.12.2024 17:00:00"),
                      sale("2", "02.01.2025 09:00:00"), sale("3", "03.01.2025 09:00:00")});
    test::writeTable(data + "/" + files::kSaleItems, {files::headerRow(files::kSaleItems),
                                                      {"1", "1", "1", "1", "5.00"},
                                                      {"2", "2", "1", "1", "5.00"},
                                                      {"3", "3", "1", "1", "5.00"}});

    for (const char* bad : {"2025-02-30", "01.01.2025", "tomorrow"}) {
        Outcome r = run("archive " + q(data) + " --before " + bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("is not a day as YYYY-MM-DD"), std::string::npos) << r.err;
    }
    EXPECT_EQ(run("archive " + q(data)).status, 2);

    Outcome r = run("archive " + q(data) + " --before 2025-01-01");
    const std::string archive = file("archive");
    ASSERT_EQ(r.status, 0) << r.err;
    // The default is archive/ beside the data directory (in the platform's own spelling).
    EXPECT_TRUE(fs::exists(platform::toPath(archive) / files::kSales));
    EXPECT_TRUE(r.out.starts_with("archived to ")) << r.out;
    EXPECT_TRUE(r.out.ends_with(": 1 sales, 1 sale lines, 0 payments dated before 2025-01-01\n"))
        << r.out;
    Outcome sales = run("export " + q(archive + "/" + files::kSales));
    EXPECT_EQ(sales.out.substr(sales.out.find("\r\n") + 2),
              "1,31.12.2024 17:00:00,1,1,5,5,1,2,1\r\n");
    for (const std::string& folder : {data, archive}) {
        Outcome check = run("check " + q(folder));
        EXPECT_EQ(check.status, 0) << check.out;
    }
    Outcome again = run("archive " + q(data) + " --before 2025-01-04 --to " + q(archive));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "archived to " + archive +
                             ": 1 sales, 1 sale lines, 0 payments dated before 2025-01-04\n"
                             "1 older rows stay in the data directory: the largest ids, which new "
                             "rows count on, or a date that is not dd.mm.yyyy\n");
}

// One salesman's old sales never go into another's data; a run cut off between its two
// writes is finished by the next and says so.
TEST_F(DataToolCli, ArchiveRefusesLiveDataAndFinishesARunCutOffBefore) {
    const std::string s1 = file("s1/data"), s2 = file("s2/data");
    ASSERT_EQ(run("init --demo " + q(s1)).status, 0);
    ASSERT_EQ(run("init --demo " + q(s2)).status, 0);
    auto sale = [](const char* id, const char* date) {
        return std::vector<std::string>{id, date, "1", id, "5", "5", "1", "2", "1"};
    };
    test::writeTable(s1 + "/" + files::kSales,
                     {files::headerRow(files::kSales), sale("1", "30.12.2024 17:00:00"),
                      sale("2", "31.12.2024 17:00:00"), sale("3", "03.01.2025 09:00:00")});
    std::map<std::string, std::string> s1Files, s2Files;
    for (const std::string& name : files::all()) {
        s1Files[name] = test::readBytes(platform::toPath(s1) / name);
        s2Files[name] = test::readBytes(platform::toPath(s2) / name);
    }

    Outcome refused = run("archive " + q(s1) + " --before 2025-01-01 --to " + q(s2));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("but no archive.ini, so it is a data directory, a backup or an "
                               "archive made before archives were marked"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    for (const std::string& name : files::all()) {
        EXPECT_EQ(test::readBytes(platform::toPath(s1) / name), s1Files[name]) << name;
        EXPECT_EQ(test::readBytes(platform::toPath(s2) / name), s2Files[name]) << name;
    }

    // The archive written, the data directory still as before: as a kill between the two.
    const std::string archive = file("s1/archive");
    ASSERT_EQ(run("archive " + q(s1) + " --before 2025-01-01 --to " + q(archive)).status, 0);
    for (const char* name : {files::kSales, files::kSaleItems, files::kPayments})
        test::writeBytes(platform::toPath(s1) / name, s1Files[name]);
    Outcome again = run("archive " + q(s1) + " --before 2024-12-31 --to " + q(archive));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "archived to " + archive +
                             ": 0 sales, 0 sale lines, 0 payments dated before 2024-12-31\n"
                             "an earlier archive run that was cut off is finished: 2 rows it had "
                             "written to the archive left the data directory now\n");
    for (const std::string& folder : {s1, archive}) {
        Outcome check = run("check " + q(folder));
        EXPECT_EQ(check.status, 0) << check.out;
    }
}

// As a back office would: a backup, a lost file that check finds, the backup restored.
TEST_F(DataToolCli, CheckFindsALostFileAndARestoreBringsItBack) {
    const std::string data = file("app/data");
    const fs::path backups = platform::toPath(file("app")) / "backups";
    ASSERT_EQ(run("init --demo " + q(data)).status, 0);
    Outcome clean = run("check " + q(data));
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_EQ(clean.out, data + ": nothing found\n");

    Outcome backup = run("backup " + q(data));
    ASSERT_EQ(backup.status, 0) << backup.err;
    const std::string saved = backup.out.substr(0, backup.out.size() - 1);
    EXPECT_EQ(platform::toPath(saved).parent_path(), backups);
    EXPECT_EQ(run("backup " + q(data) + " " + q(saved)).status, 1) << "exists already";

    fs::remove(platform::toPath(data) / "sales.xml");
    Outcome lost = run("check " + q(data));
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(lost.out, "sales.xml: the file is missing\n");
    Outcome csv = run("check --csv " + q(data));
    EXPECT_EQ(csv.status, 1);
    EXPECT_EQ(csv.out, "file,row,column,finding\r\nsales.xml,,,the file is missing\r\n");

    Outcome restore = run("restore " + q(saved) + " " + q(data));
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_NE(restore.out.find("the replaced files are in " +
                               platform::fromPath(backups / "before-restore-")),
              std::string::npos)
        << restore.out;
    EXPECT_NE(restore.err.find("sales.xml was missing"), std::string::npos) << restore.err;
    EXPECT_EQ(run("check " + q(data)).status, 0);
}

TEST_F(DataToolCli, ARestoreFromAnIncompleteBackupChangesNothing) {
    const std::string data = file("data"), saved = file("saved");
    ASSERT_EQ(run("init --demo " + q(data)).status, 0);
    ASSERT_EQ(run("backup " + q(data) + " " + q(saved)).status, 0);
    const std::string lacking = platform::fromPath(platform::toPath(saved) / "articles.xml");
    fs::remove(platform::toPath(lacking));
    Outcome r = run("restore " + q(saved) + " " + q(data));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "routesales-data: '" + lacking +
                         "': the backup lacks this file; nothing was restored\n");
    EXPECT_FALSE(fs::exists(platform::toPath(file("backups"))));
}

// ---- the office database (SQLite here; both engines in tests/office) ----

class OfficeCli : public DataToolCli {
protected:
    // A demo data directory in which the salesman sold `count` times: customer 2 (price level
    // 1) takes n pieces of article 1 in sale n, paying 1.00, through the program's own sale.
    std::string demoWithSales(const std::string& name, int count) {
        const std::string data = platform::fromPath(dir.path() / "data");
        fs::remove_all(data);
        EXPECT_EQ(run("init --demo " + q(data)).status, 0);
        TCustomer customer;
        customer.LoadById(2);
        for (int n = 1; n <= count; ++n) {
            Sale sale;
            sale.start(customer);
            sale.SelectArticle("1");
            sale.AcceptQuantity(std::to_string(n));
            StoreSale(customer, sale.lines(), sale.fixTotal(), SalePayment{1, 1, 1, 1.0});
        }
        const std::string copy = file(name);
        fs::copy(data, copy, fs::copy_options::recursive);
        return copy;
    }
};

TEST_F(OfficeCli, TwoSalesmenCollectedIntoOneFileThenReportedBySalesman) {
    const std::string db = file("office.db");
    std::string expected = "salesman,count,total,paid,unpaid\r\n";
    for (int salesman : {1, 2}) {
        const std::string data = demoWithSales("data" + std::to_string(salesman), salesman + 1);
        Outcome r = run("collect " + q(data) + " --salesman " + std::to_string(salesman) +
                        " --db " + q(db));
        EXPECT_EQ(r.status, 0) << r.err;
        const auto sales = test::readTable(data + "/" + files::kSales);
        ASSERT_EQ(sales.size(), static_cast<std::size_t>(salesman + 2));
        double total = 0, paid = 0;
        for (std::size_t i = 1; i < sales.size(); ++i) {
            total += TextToNumber(sales[i][4]);
            paid += TextToNumber(sales[i][5]);
        }
        EXPECT_EQ(r.out.rfind("salesman " + std::to_string(salesman) + ": " +
                                  std::to_string(salesman + 1) + " sale(s), ",
                              0),
                  0u)
            << r.out;
        expected += std::to_string(salesman) + "," + std::to_string(salesman + 1) + "," +
                    NumberToText(2, total) + "," + NumberToText(2, paid) + "," +
                    NumberToText(2, total - paid) + "\r\n";
    }
    Outcome report = run("report sales --by salesman --csv --db " + q(db));
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.out, expected);
    Outcome text = run("report sales --by salesman --db " + q(db));
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "salesman  count  total  paid  unpaid");
}

TEST_F(OfficeCli, ASettlementShowsTheDaysSalesAndTheCashToHandIn) {
    const std::string db = file("office.db");
    const std::string data = demoWithSales("data1", 2);
    ASSERT_EQ(run("collect " + q(data) + " --salesman 1 --db " + q(db)).status, 0);
    const auto sales = test::readTable(data + "/" + files::kSales);
    const std::string day = isoDate(*parseDateTimeText(sales.back()[1]));
    Outcome r = run("report settlement --salesman 1 --day " + day + " --csv --db " + q(db));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("article,office,name,start,loaded,sold,taken back,expected,device,"
                          "difference\r\n",
                          0),
              0u)
        << r.out;
    // The two sales of article 1 took 1 and 2 pieces, each paid 1.00 in cash.
    EXPECT_NE(r.out.find("\r\n\r\npayment,count,total,paid,unpaid\r\ncash,2,"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 25), "cash to hand in,,,2.00,\r\n") << r.out;
    Outcome text = run("report settlement --salesman 1 --day " + day + " --db " + q(db));
    EXPECT_EQ(text.out.rfind("salesman 1, " + day + ": start from ", 0), 0u) << text.out;
}

TEST_F(OfficeCli, OfficeCommandsRefuseBadInputAndWriteNothing) {
    const std::string data = file("data"), faulty = file("faulty"), db = file("office.db");
    ASSERT_EQ(run("init --demo " + q(data)).status, 0);
    ASSERT_EQ(run("init --demo " + q(faulty)).status, 0);
    fs::remove(faulty + "/" + files::kSaleItems);
    ASSERT_EQ(run("collect " + q(data) + " --salesman 1 --db " + q(db)).status, 0);
    const std::string dbBytes = test::readBytes(db);
    const std::string noServer =
        "postgresql://clerk:s3cret@/office?host=" + platform::fromPath(dir.path() / "none");
    const std::string collect = "collect " + q(data) + " --db " + q(db) + " --salesman ";
    const std::string badPrices = file("prices.csv");
    test::writeBytes(badPrices, "id,name,price\n,Сол,1\n,Мед,\"7,50\"\n");
    const struct {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {collect + "0", 2, "salesman code \"0\" is not a positive whole number"},
        {collect + "-4", 2, "salesman code \"-4\" is not a positive whole number"},
        {collect + "x1", 2, "salesman code \"x1\" is not a positive whole number"},
        {"collect " + q(faulty) + " --salesman 1 --db " + q(db), 1,
         "; run `routesales-data check " + faulty + "` to see them"},
        {"collect " + q(data) + " --salesman 1 --db " + q(file("none/office.db")), 1,
         "cannot open the database " + file("none/office.db")},
        {"collect " + q(data) + " --salesman 1 --db " + q(noServer), 1,
         "cannot open the database postgresql://clerk:***@/office?host="},
        {"report sales --db " + q(noServer), 1, "cannot open the database postgresql://clerk:***@"},
        {"report sales --db " + q(file("missing.db")), 1, "cannot open the database"},
        // A first import that fails leaves no office file behind.
        {"office import articles " + q(badPrices) + " --db " + q(file("new.db")), 1,
         "line 3, column \"price\""},
        {"report sales --db " + q(db) + " --from 2025-02-30", 2,
         "\"2025-02-30\" is not a date YYYY-MM-DD"},
        {"report sales --db " + q(db) + " --from 2025-03-02 --to 2025-03-01", 2,
         "--from 2025-03-02 is after --to 2025-03-01"},
        {"report sales --db " + q(db) + " --salesman 0", 2, "is not a positive whole number"},
        {"report sales --db " + q(db) + " --by week", 2, "week"},
        {"report debts --db " + q(db), 2, "debts"},
        {"report payments --db " + q(db) + " --by article", 2,
         "payments report cannot be by article"},
        {"report stock --db " + q(db) + " --from 2025-03-01", 2, "stock report takes no --from"},
        {"report payments --db " + q(db) + " --by payment", 2,
         "payments report cannot be by payment"},
        {"report settlement --db " + q(db) + " --day 2025-03-01", 2,
         "settlement report needs --salesman and --day"},
        {"report settlement --db " + q(db) + " --salesman 1", 2,
         "settlement report needs --salesman and --day"},
        {"report settlement --db " + q(db) + " --salesman 1 --day 2025-03-01 --from 2025-03-01", 2,
         "settlement report takes --day, not --from, --to or --by"},
        {"report settlement --db " + q(db) + " --salesman 1 --day 1.3.2025", 2,
         "\"1.3.2025\" is not a date YYYY-MM-DD"},
        {"report settlement --db " + q(db) + " --salesman x --day 2025-03-01", 2,
         "salesman code \"x\" is not a positive whole number"},
        {"report settlement --db " + q(noServer) + " --salesman 1 --day 2025-03-01", 1,
         "cannot open the database postgresql://clerk:***@"},
        {"report sales --db " + q(db) + " --day 2025-03-01", 2, "--day is for the settlement"},
        // Targets that would keep nothing in a file of that name.
        {"collect " + q(data) + " --salesman 1 --db \"\"", 2, "the database name is empty"},
        {"report sales --db \"\"", 2, "the database name is empty"},
        {"collect " + q(data) + " --salesman 1 --db :memory:", 2,
         "':memory:' is an SQLite memory database or URI"},
        {"collect " + q(data) + " --salesman 1 --db " + q("file:" + file("uri.db")), 2,
         "is an SQLite memory database or URI"},
        {"collect " + q(data) + " --salesman 1 --db " + q("file:x?mode=memory"), 2,
         "is an SQLite memory database or URI"},
        {"report sales --db " + q("file:" + db + "?mode=ro"), 2,
         "is an SQLite memory database or URI"},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
        EXPECT_EQ(test::readBytes(db), dbBytes) << c.args;
    }
    EXPECT_FALSE(fs::exists(file("none")));
    EXPECT_FALSE(fs::exists(file("missing.db")));
    EXPECT_FALSE(fs::exists(file("uri.db")));
    // Neither the file nor a temporary one of its name.
    for (const auto& entry : fs::directory_iterator(fs::path(file("new.db")).parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind("new.db", 0), std::string::npos)
            << entry.path();
}

// Every way a URI's password reached a message: libpq quoting the token or the whole URI it
// cannot parse, and a special character not percent-encoded that moves the password into
// another part. The password of each is "Qx7" and "Zk9" with something between.
TEST_F(OfficeCli, NoMessageShowsThePassword) {
    const std::string data = file("data");
    ASSERT_EQ(run("init --demo " + q(data)).status, 0);
    const char* const targets[] = {
        "postgresql://u:Qx7%ZZk9@localhost:1/db",       // a bad percent-encoding
        "postgresql://u:Qx7%00Zk9@localhost:1/db",      // a NUL
        "postgresql://u:Qx7Zk9@[::1:1/db",              // an IPv6 address not closed
        "postgresql://u:Qx7Zk9@[]/db",                  // an empty IPv6 address
        "postgresql://u:Qx7Zk9@localhost:1x/db",        // a port that is no number
        "postgresql://u:Qx7Zk9@localhost:99999/db",     // a port out of range
        "postgresql://u:Qx7Zk9@localhost:1/db?foo=bar", // an unknown parameter
        "postgresql://u:Qx7Zk9@localhost:1/db",         // nothing listening
        "postgresql://u:Qx7/Zk9@localhost:1/db",
        "postgresql://u:Qx7?Zk9@localhost:1/db",
        "postgresql://u:Qx7#Zk9@localhost:1/db",
        "postgresql://u:Qx7@Zk9@localhost:1/db",
        "postgresql://u:Qx7:Zk9@localhost:1/db",
        "postgres://u:Qx7%2FZk9@localhost:1/db",
        "postgresql://u@localhost:1/db?password=Qx7%ZZk9",
        "postgresql://u@localhost:1/db?password=Qx7&Zk9",
        "postgresql://u@localhost:1/db?Passwor%64=Qx7Zk9&x",
    };
    for (const std::string target : targets) {
        for (const std::string& args : {"collect " + q(data) + " --salesman 1 --db " + q(target),
                                        "report sales --db " + q(target)}) {
            const Outcome r = run(args);
            EXPECT_EQ(r.status, 1) << args << "\n" << r.err;
            EXPECT_NE(r.err.find("cannot open the database postgres"), std::string::npos) << r.err;
            for (const char* part : {"Qx7", "Zk9"})
                EXPECT_EQ((r.out + r.err).find(part), std::string::npos) << args << "\n" << r.err;
        }
    }
}

// A sync left without --db or --salesman takes them from [Office] of routesales.ini beside the
// data directory, refuses there what it refuses as options, and never prints the password.
TEST_F(OfficeCli, ASyncWithoutOptionsTakesTheOfficeSettingsBesideTheData) {
    const std::string data = file("data"), db = file("office.db"), ini = file("routesales.ini");
    ASSERT_EQ(run("init --demo " + q(data)).status, 0);
    ASSERT_EQ(run("office import articles - --db " + q(db), "id,name\n,Tea\n").status, 0);
    const std::string noServer =
        "postgresql://clerk:s3cret@/office?host=" + platform::fromPath(dir.path() / "none");
    const std::string where = " in [Office] of " + ini + ")";
    const std::string failed = "Синхронизацията НЕ е извършена";
    const struct {
        std::optional<std::string> ini; // none: no file
        std::string options;
        int status;
        std::string message; // on standard error; empty: the sync is done
    } cases[] = {
        {std::nullopt, "", 2, "no --db given and " + ini + " sets no Database in [Office]"},
        {"[Office]\nDatabase=office.db\n", "", 2,
         "no --salesman given and " + ini + " sets no Salesman in [Office]"},
        {"[Office]\nDatabase=x.db\nSalesman=0\n", "", 2,
         "salesman code \"0\" is not a positive whole number (Salesman" + where},
        {"[Office]\nDatabase=:memory:\nSalesman=3\n", "", 2,
         "':memory:' is an SQLite memory database or URI"},
        {"[Office]\nDatabase=file:x.db\nSalesman=3\n", "", 2,
         "is an SQLite memory database or URI, which keeps nothing in a file of that name: give a "
         "file name ('./file:x.db' for a file named so) (Database" +
             where},
        {"[Office]\nDatabase=\nSalesman=3\n", "", 2, "sets no Database in [Office]"},
        {"[Office]\nDatabase=" + file("none.db") + "\nSalesman=3\n", "", 1,
         "cannot open the database " + file("none.db") +
             ": no such file (the office makes it with its first routesales-data office import"},
        {"[Office]\nDatabase=" + noServer + "\nSalesman=3\n", "", 1,
         "cannot open the database postgresql://clerk:***@/office?host="},
        // An option wins over the file.
        {"[Office]\nDatabase=:memory:\nSalesman=3\n", "--db " + q(db) + " --salesman 0", 2,
         "salesman code \"0\" is not a positive whole number\n"},
        {"[Office]\nDatabase=" + noServer + "\nSalesman=x\n", "--db " + q(db) + " --salesman 3", 0,
         ""},
        {"[Office]\nDatabase=" + db + "\nSalesman=3\n", "", 0, ""},
    };
    int syncs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini.value_or("no file") + " " + c.options);
        fs::remove(platform::toPath(ini));
        if (c.ini)
            test::writeBytes(ini, *c.ini);
        const std::string dataBytes = test::readBytes(data + "/" + files::kArticles);
        const Outcome r = run("sync " + q(data) + " " + c.options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1, failed.size()), failed)
                << r.err;
            EXPECT_EQ(test::readBytes(data + "/" + files::kArticles), dataBytes);
            continue;
        }
        EXPECT_EQ(r.out.rfind("salesman 3: ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("applied on the device (sync " + std::to_string(++syncs) + ")"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\nСинхронизацията е извършена. Изпратени продажби: 0"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(test::readBytes(ini), *c.ini) << "the settings file is only read";
    }
    EXPECT_EQ(syncs, 2);
}

TEST_F(OfficeCli, ACollectWithConflictsListsThemAndExitsWithOne) {
    const std::string data = demoWithSales("sold", 1), db = file("office.db");
    ASSERT_EQ(run("collect " + q(data) + " --salesman 1 --db " + q(db)).status, 0);
    const std::string dbBytes = test::readBytes(db);
    auto sales = test::readTable(data + "/" + files::kSales);
    ASSERT_GE(sales.size(), 2u);
    sales[1][5] = "0";
    test::writeTable(data + "/" + files::kSales, sales);
    Outcome r = run("collect " + q(data) + " --salesman 1 --db " + q(db));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("conflict: sales.xml id " + sales[1][0] + ": paid_sum "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 row(s) held by the database under the same salesman and id with "
                         "other content; nothing was stored"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(test::readBytes(db), dbBytes);
}

} // namespace
} // namespace rs::datatool
