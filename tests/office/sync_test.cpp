// The office drives the route on each engine: its documents (import, export, loads) and the
// sync that takes sales up and brings the catalogue, the route and the loads down, once.

#include "officedb.h"

#include "office/catalogue.h"
#include "office/schema.h"
#include "office/sync.h"

#include "nomenclatures/nomenclatures.h"
#include "records/records.h"

#include "base/conversions.h"
#include "base/error.h"
#include "base/platform.h"
#include "storage/backup.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "support/fixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace rs::office {

// googletest prints a parameter through PrintTo when it can see one, and engineName below builds
// the test names from that text. Without this declaration it would fall back to its own printing
// of the enum.
void PrintTo(Engine engine, std::ostream* out); // office_test.cpp

namespace {

using rs::test::errorOf;
using rs::test::Rows;

// Plays both sides of a sync in one process: import and load put documents into the office, device
// and append work on the data directory's files, and syncNow joins the two. Everything is done for
// salesman 3, so the direct SQL in the cases uses that number too.
class OfficeSync : public test::OfficeCase {
protected:
    OfficeSync() {
        open(); // the office's database exists before a device syncs
    }

    // Each call makes a new connection and brings the schema up to date on it, so a helper needs
    // no earlier call. The caller owns the connection, and a temporary one closes at the end of
    // its statement.
    std::unique_ptr<Connection> open() {
        auto c = db.connect();
        upgradeSchema(*c);
        return c;
    }
    // The rows include the header as their first element. A row with an empty id adds, one with an
    // id changes that office row; the cases that add a customer pass salesman 3, the others leave
    // the 0.
    ImportReport import(Catalogue which, const Rows& rows, int salesman = 0) {
        return importCatalogue(*open(), which, rows, "prices.csv", salesman);
    }
    // The quantities are changes to the stock, not new totals, and article_id is the office's id,
    // which can differ from the device's.
    LoadReport load(const Rows& rows) {
        return storeLoad(*open(), 3, rows, "load.csv", "2025-03-10 08:00:00");
    }
    SyncResult syncNow() { return sync(dataDir(), "3", db.target()); }
    Rows device(const char* file) { return rs::test::readTable(dir.dataFile(file)); }
    // The device row of the id, by the file's header.
    std::map<std::string, std::string> deviceRow(const char* file, const std::string& id) {
        const Rows rows = device(file);
        // The header row is searched as well, which does no harm as long as the id asked for is
        // not the text of its first cell. The first match wins.
        for (const auto& row : rows)
            if (row[0] == id) {
                std::map<std::string, std::string> out;
                // Runs over the header's cells, so a row must have at least as many cells as the
                // header.
                for (std::size_t c = 0; c < rows[0].size(); ++c)
                    out[rows[0][c]] = row[c];
                return out;
            }
        // A missing id gives an empty map. Reading a column of it with [] then yields "", so an
        // expectation on a value fails instead of crashing.
        return {};
    }
    std::vector<Row> query(const std::string& sql) { return db.connect()->query(sql); }
    std::int64_t count(const std::string& table) {
        // std::get throws if the engine hands the count back as anything but a 64-bit integer, so
        // both engines have to agree on the type.
        return std::get<std::int64_t>(query("SELECT COUNT(*) FROM " + table)[0][0]);
    }
};

// The device's four articles and two customers are adopted at the first sync: office ids 1-4
// for articles 1-4, office customers 1 and 2 for device customers 4 and 9.
TEST_P(OfficeSync, ImportThenSyncBringsPricesCustomersAndALoadDownOnce) {
    // This first sync creates the id pairs; the import and the load below refer to office ids that
    // exist only after it.
    syncNow();
    EXPECT_EQ(count("article_map"), 4);
    EXPECT_EQ(
        query("SELECT office_id, device_id FROM customer_map ORDER BY office_id"),
        (std::vector<Row>{{std::int64_t{1}, std::int64_t{4}}, {std::int64_t{2}, std::int64_t{9}}}));

    // The row of id 2 is a change and the one without an id an addition, which gets office id 5
    // after the four adopted articles. The load below counts on that 5.
    ImportReport prices =
        import(Catalogue::Articles, {{"id", "name", "price", "price1", "qnt_left"},
                                     {"2", "Кафе", "3.90", "3.80", "999"},
                                     {"", "Мед", "7.5", "7.2", ""}});
    EXPECT_EQ(prices.added, 1);
    EXPECT_EQ(prices.changed, 1);
    EXPECT_EQ(prices.ignored, std::vector<std::string>{"qnt_left"});
    import(Catalogue::Customers, {{"id", "name", "address"}, { "", "Гама АД", "Русе" }}, 3);
    EXPECT_EQ(load({{"article_id", "quantity"}, {"5", "12"}, {"2", "1.5"}}).id, 1);

    SyncResult r = syncNow();
    EXPECT_EQ(r.articlesAdded, 1);
    EXPECT_EQ(r.articlesChanged, 1);
    EXPECT_EQ(r.customersAdded, 1);
    EXPECT_EQ(r.loads, std::vector<std::string>{"load 1 applied: 2 line(s)"});
    EXPECT_TRUE(r.overridden.empty()) << r.overridden.front();
    auto coffee = deviceRow(files::kArticles, "2");
    EXPECT_EQ(coffee["price"], "3.90");
    EXPECT_EQ(coffee["price1"], "3.80");
    EXPECT_EQ(coffee["qnt_left"], "6.500") << "5 in the van, 1.5 loaded; the import's 999 ignored";
    auto honey = deviceRow(files::kArticles, "5");
    EXPECT_EQ(honey["name"], "Мед");
    EXPECT_EQ(honey["qnt_left"], "12.000");
    EXPECT_EQ(deviceRow(files::kArticles, "1")["qnt_left"], "10.000") << "untouched";
    // The device's customers are 4 and 9, so the new one gets 9 + 1 = 10 there.
    auto gamma = deviceRow(files::kCustomers, "10");
    EXPECT_EQ(gamma["name"], "Гама АД");
    EXPECT_EQ(gamma["duty"], "0.00");
    EXPECT_EQ(query("SELECT device_id FROM article_map WHERE office_id = 5"),
              (std::vector<Row>{{std::int64_t{5}}}));
    EXPECT_EQ(query("SELECT COUNT(*) FROM loads WHERE applied_at IS NOT NULL"),
              (std::vector<Row>{{std::int64_t{1}}}));

    // The whole file is kept, not just the stock, so the second sync is shown to change no cell of
    // any article.
    const Rows articles = device(files::kArticles);
    SyncResult again = syncNow();
    EXPECT_TRUE(again.loads.empty());
    EXPECT_EQ(device(files::kArticles), articles) << "a second sync raised the stock again";
}

// What a sync writes into the device's files is what the program's own editors write for the
// same values: a changed price and a load on an article, an article and a customer added.
TEST_P(OfficeSync, TheDeviceFilesAreWhatTheEditorsSaveOfTheSameValuesWrites) {
    syncNow();
    import(Catalogue::Articles, {{"id", "name", "price", "price1"},
                                 {"2", "Кафе", "3.9", "3.8"},
                                 { "",
                                   "Мед",
                                   "7.5",
                                   "7.456" }});
    import(Catalogue::Customers,
           {{"id", "name", "address", "discount_index", "vat_registered"},
            { "",
              "Гама АД",
              "Русе",
              "2",
              "T" }},
           3);
    load({{"article_id", "quantity"}, {"5", "12"}, {"2", "1.5"}});
    // The bytes are taken after the import and the load but before the sync that brings them down,
    // so they hold the state both ways of writing start from.
    const auto before = [&] {
        std::map<std::string, std::string> bytes;
        for (const char* file : {files::kArticles, files::kCustomers})
            bytes[file] = rs::test::readBytes(dir.dataFile(file));
        return bytes;
    }();
    syncNow();
    std::map<std::string, std::string> synced;
    for (const auto& [file, bytes] : before) {
        synced[file] = rs::test::readBytes(dir.dataFile(file));
        // Guards the comparison at the end: had the sync written nothing, equal files would prove
        // nothing.
        EXPECT_NE(synced[file], bytes) << file << " was not changed";
        // Puts the old bytes back once the synced ones are kept, so that the editors below start
        // from the same files as the sync did.
        rs::test::writeBytes(dir.dataFile(file), bytes);
    }

    Table cache;
    TArticle coffee;
    ASSERT_TRUE(coffee.LoadFromTable(Table::fromRows(device(files::kArticles)), 2));
    ArticleTexts edit = articleTexts(coffee);
    edit.price = "3.9";
    edit.prices[0] = "3.8";
    // The editor takes a total where the load gave a change: 5 in the van + 1.5 = 6.5.
    edit.qnt_left = NumberToText(-1, coffee.qnt_left + 1.5);
    saveArticleEdit(cache, coffee, edit);
    TArticle honey;
    // The 12 is the load's quantity, since a new article starts without stock. The import's 7.456
    // has to reach the file as the 7.46 typed here, and the prices the import left out as 0.
    saveArticleAdd(cache, honey, {"Мед", "12", "", "", "7.5", {"7.46", "0", "0", "0", "0"}});
    EXPECT_EQ(honey.id, 5);
    TCustomer gamma;
    // vat_registered is not typed, so the files can match only if its reset value is the "T" of
    // the import.
    CustomerTexts typed = resetCustomerTexts();
    typed.name = "Гама АД";
    typed.address = "Русе";
    typed.discount_index = "2";
    saveCustomerAdd(cache, gamma, typed);
    EXPECT_EQ(gamma.id, 10);
    for (const auto& [file, bytes] : synced)
        EXPECT_EQ(rs::test::readBytes(dir.dataFile(file)), bytes) << file;
}

TEST_P(OfficeSync, SalesReachTheOfficeOnceAndAStockBelowZeroRefusesTheWholeLoad) {
    syncNow();
    // Sale 8 and its item are added together, the item naming the sale in its second cell, so the
    // sync has one new sale with one line to take up.
    append(files::kSales, {{"8", "10.03.2025 09:30:00", "4", "41", "3", "3", "1", "1", "1"}});
    append(files::kSaleItems, {{"21", "8", "4", "0.5", "6"}});
    rs::test::writeTable(dir.dataFile(files::kCompanyData), rs::test::companyRows("42"));
    // Article 1 alone would pass, 10 - 4 = 6, while article 4 would end at 2.5 - 3 = -0.5. The
    // good line comes first, so applying line by line would show up in article 1's stock.
    load({{"article_id", "quantity"}, {"1", "-4"}, {"4", "-3"}}); // tea: 2.5 in the van
    SyncResult r = syncNow();
    EXPECT_EQ(r.upload.sales, 1);
    EXPECT_EQ(r.upload.saleItems, 1);
    ASSERT_EQ(r.refused.size(), 1u);
    EXPECT_NE(r.refused[0].find("load 1 refused: office article 4 (device id 4) would go to -0.5"),
              std::string::npos)
        << r.refused[0];
    EXPECT_EQ(deviceRow(files::kArticles, "1")["qnt_left"], "10.000") << "none of it applied";
    EXPECT_EQ(count("load_refusals"), 1);
    EXPECT_EQ(syncNow().upload.sales, 0);
    // One sale went up with the first sync and one with the second; the third sync, just above,
    // added none.
    EXPECT_EQ(count("sales"), 2);
    EXPECT_EQ(count("sale_items"), 2);
    EXPECT_TRUE(syncNow().refused.empty()) << "a refused load is never tried again";
}

TEST_P(OfficeSync, BothSidesChangingACustomerTheOfficeWinsAndTheOverrideIsListed) {
    syncNow();
    // The device renames Alfa and changes its address; the office renames it too and changes
    // its tax number; the device's debt is its own.
    Rows customers = device(files::kCustomers);
    // Index 1 is the first row after the header, device customer 4. Cells 1, 3 and 9 are its name,
    // address and duty.
    customers[1][1] = "Алфа ЕООД";
    customers[1][3] = "Варна";
    customers[1][9] = "55.5";
    rs::test::writeTable(dir.dataFile(files::kCustomers), customers);
    import(Catalogue::Customers, {{"id", "name", "tax_no"}, { "1", "Алфа-М ООД", "BG999" }});
    SyncResult r = syncNow();
    auto alfa = deviceRow(files::kCustomers, "4");
    EXPECT_EQ(alfa["name"], "Алфа-М ООД");
    // The office did not touch the address, yet its value still replaces the device's edit, and
    // the loss is listed below like that of the name.
    EXPECT_EQ(alfa["address"], "София");
    EXPECT_EQ(alfa["tax_no"], "BG999");
    // The debt belongs to the device: it comes through with the text as written, "55.5", and is
    // not listed as overridden.
    EXPECT_EQ(alfa["duty"], "55.5");
    EXPECT_EQ(r.overridden,
              (std::vector<std::string>{
                  "customers.xml id 4 (office id 1) name: \"Алфа ЕООД\" on the device, "
                  "\"Алфа-М ООД\" from the office",
                  "customers.xml id 4 (office id 1) address: \"Варна\" on the device, \"София\" "
                  "from the office"}))
        << "the office's own change of tax_no is not an override";
}

TEST_P(OfficeSync, AnArticleMadeOnTheDeviceIsAdoptedAndKeepsItsId) {
    syncNow();
    // Device id 9 lies beyond the office's next id, 5, so a mix-up of the two numberings would
    // show in the checks below.
    append(files::kArticles,
           {{"9", "Сол", "3", "0.80", "бр.", "77", "", "0.8", "0.8", "0.8", "0.8", "0.8"}});
    SyncResult r = syncNow();
    EXPECT_EQ(r.adoptedArticles, 1);
    EXPECT_EQ(query("SELECT id, name, price FROM office_articles WHERE barcode = '77'"),
              (std::vector<Row>{{std::int64_t{5}, std::string("Сол"), 0.8}}));
    EXPECT_EQ(query("SELECT device_id FROM article_map WHERE office_id = 5"),
              (std::vector<Row>{{std::int64_t{9}}}));
    // Still "3" and not "3.000": adopting the article left the text of its stock as it was.
    EXPECT_EQ(deviceRow(files::kArticles, "9")["qnt_left"], "3");
    // The pair made by the first adoption keeps the article from being taken as new again, which
    // would give a sixth office row.
    EXPECT_EQ(syncNow().adoptedArticles, 0);
    EXPECT_EQ(count("office_articles"), 5);
}

// Article 3 (office id 3) deleted on the device by its editor: the office's row comes back under
// the device's next id, and a load of it goes there, once.
TEST_P(OfficeSync, AMappedRowDeletedOnTheDeviceComesBackUnderANewId) {
    syncNow();
    Rows articles = device(files::kArticles);
    // The header is element 0, so + 3 is the row of article 3.
    articles.erase(articles.begin() + 3);
    rs::test::writeTable(dir.dataFile(files::kArticles), articles);
    load({{"article_id", "quantity"}, {"3", "7"}});
    SyncResult r = syncNow();
    EXPECT_EQ(r.articlesAdded, 1);
    EXPECT_EQ(r.adoptedArticles, 0);
    EXPECT_EQ(r.loads, std::vector<std::string>{"load 1 applied: 1 line(s)"});
    // The highest id left on the device is 4, so the row returns as 5. Its stock is only the
    // load's 7; what the deleted row held is not brought back.
    auto sweets = deviceRow(files::kArticles, "5");
    EXPECT_EQ(sweets["name"], "Бонбони");
    EXPECT_EQ(sweets["qnt_left"], "7.000");
    EXPECT_TRUE(deviceRow(files::kArticles, "3").empty());
    EXPECT_EQ(query("SELECT device_id FROM article_map WHERE office_id = 3"),
              (std::vector<Row>{{std::int64_t{5}}}));
    const Rows after = device(files::kArticles);
    const SyncResult again = syncNow();
    // Neither count can be negative, so a sum of 0 means that both are 0.
    EXPECT_EQ(again.articlesAdded + again.adoptedArticles, 0);
    EXPECT_EQ(device(files::kArticles), after);
    EXPECT_EQ(count("office_articles"), 4);
}

// The office's map is learnt from the device's record, which wins: two pairs swapped in the
// office and one missing come back as the device holds them, the rest untouched.
TEST_P(OfficeSync, TheOfficesArticleMapComesBackToTheDevicesPairs) {
    syncNow();
    const auto pairs = query("SELECT office_id, device_id FROM article_map ORDER BY office_id");
    ASSERT_EQ(pairs.size(), 4u);
    auto c = db.connect();
    // Pairs 1 and 2 are put back with their device ids swapped, pair 3 stays missing, and pair 4
    // is left alone as the one that must not change.
    c->execute("DELETE FROM article_map WHERE office_id IN (1, 2, 3)");
    c->execute("INSERT INTO article_map (salesman, office_id, device_id) VALUES (3, 1, 2)");
    c->execute("INSERT INTO article_map (salesman, office_id, device_id) VALUES (3, 2, 1)");
    // Closes this connection before the sync opens its own, so the two do not overlap on the
    // database.
    c.reset();
    SyncResult r = syncNow();
    // An article whose pair is missing in the office must be recognised by the device's record;
    // counting it as adopted would mean a second office row for it.
    EXPECT_EQ(r.adoptedArticles, 0);
    EXPECT_EQ(query("SELECT office_id, device_id FROM article_map ORDER BY office_id"), pairs);
}

// Between the sync's two transactions another connection rewrites the salesman's pairs (on
// SQLite nothing keeps a second sync of him out then; on PostgreSQL the sync lock does): the
// second transaction brings back the device's pairs over what it finds there.
TEST_P(OfficeSync, PairsRewrittenBetweenTheTwoTransactionsComeBackToTheDevicesPairs) {
    if (GetParam() != Engine::SQLite)
        GTEST_SKIP() << "the sync lock keeps every other sync of the salesman out";
    syncNow();
    const auto pairs = query("SELECT office_id, device_id FROM article_map ORDER BY office_id");
    ASSERT_EQ(pairs.size(), 4u);
    // Clears the hook however the test ends, also on a failed assertion or an exception. The hook
    // captures this fixture, so one left behind would reach into a destroyed object when a later
    // case syncs.
    struct Unhook {
        ~Unhook() { office::testing::setSyncHook({}); }
    } unhook;
    office::testing::setSyncHook([&](const std::string& step) {
        // The hook is called with the name of each step it is offered. Only "committed" lies
        // between the two transactions, so the other steps pass through unchanged.
        if (step != "committed")
            return;
        auto c = db.connect();
        c->execute("DELETE FROM article_map WHERE office_id IN (1, 2, 3)");
        c->execute("INSERT INTO article_map (salesman, office_id, device_id) VALUES (3, 1, 2)");
        c->execute("INSERT INTO article_map (salesman, office_id, device_id) VALUES (3, 2, 1)");
    });
    const SyncResult r = syncNow();
    // An empty text means the second transaction went through; without this check a failure there
    // would be seen only through the pairs.
    EXPECT_EQ(r.learnFailure, "");
    EXPECT_EQ(query("SELECT office_id, device_id FROM article_map ORDER BY office_id"), pairs);
}

// The device's new files are made while the office's commit runs: a commit that fails leaves
// both sides as they were, and the next sync does it all once.
TEST_P(OfficeSync, AFailedCommitLeavesTheOfficeAndTheDeviceAsTheyWere) {
    syncNow();
    import(Catalogue::Articles, {{"id", "name", "price"}, { "2", "Кафе", "4.10" }});
    // The pending work covers both directions, a price and a load going down and a sale going up,
    // so that a half-done sync would show on either side.
    load({{"article_id", "quantity"}, {"2", "3"}});
    append(files::kSales, {{"8", "10.03.2025 09:30:00", "4", "41", "3", "3", "1", "1", "1"}});
    append(files::kSaleItems, {{"21", "8", "4", "0.5", "6"}});
    rs::test::writeTable(dir.dataFile(files::kCompanyData), rs::test::companyRows("42"));
    const Rows articles = device(files::kArticles), record = device(files::kOfficeRecord);
    const std::int64_t sales = count("sales");
    {
        // The block ends the hook's life before the retry below, which would otherwise fail with
        // the same error.
        struct Unhook {
            ~Unhook() { office::testing::setSyncHook({}); }
        } unhook;
        office::testing::setSyncHook([](const std::string& step) {
            // Throwing at "committing" stands in for a commit that fails, after the sync has
            // prepared its work.
            if (step == "committing")
                throw Error("the disk is full");
        });
        EXPECT_EQ(errorOf([&] { syncNow(); }), "the disk is full");
    }
    EXPECT_EQ(device(files::kArticles), articles);
    EXPECT_EQ(device(files::kOfficeRecord), record);
    EXPECT_EQ(count("sales"), sales);
    // The load is still open in the office, which is what lets the next sync apply it.
    EXPECT_EQ(query("SELECT COUNT(*) FROM loads WHERE applied_at IS NOT NULL"),
              (std::vector<Row>{{std::int64_t{0}}}));

    const SyncResult r = syncNow();
    EXPECT_EQ(r.loads, std::vector<std::string>{"load 1 applied: 1 line(s)"});
    EXPECT_EQ(r.upload.sales, 1);
    EXPECT_EQ(deviceRow(files::kArticles, "2")["price"], "4.10");
    EXPECT_TRUE(syncNow().loads.empty());
    // Counted after two more syncs, so the sale was neither lost with the failed commit nor taken
    // up twice.
    EXPECT_EQ(count("sales"), sales + 1);
}

// A device write that fails leaves the second transaction undone, so that the office still
// knows the device's last record and the next sync goes on from there (a learnt count of syncs
// past the device's would refuse it as an old backup).
TEST_P(OfficeSync, AFailedDeviceWriteLeavesTheOfficeKnowingTheDevicesLastRecord) {
    syncNow();
    load({{"article_id", "quantity"}, {"2", "3"}});
    const Rows articles = device(files::kArticles);
    // The first write from here on fails. It is armed after the load is stored and the files are
    // read, so that the failure falls inside the sync.
    rs::testing::failNthWrite(1);
    const std::string error = errorOf([&] { syncNow(); });
    // Zero switches the failure off again; the retry below needs its writes to work.
    rs::testing::failNthWrite(0);
    EXPECT_NE(error, "");
    EXPECT_EQ(device(files::kArticles), articles);
    // Still 1, the number of the first sync: the failed attempt has not been counted by the
    // office.
    EXPECT_EQ(query("SELECT sync_no FROM device_syncs"), (std::vector<Row>{{std::int64_t{1}}}));
    const SyncResult r = syncNow();
    // The retry takes number 2, so the failed attempt used up none and the two sides stay in step.
    EXPECT_EQ(r.syncNo, 2);
    EXPECT_EQ(r.loads, std::vector<std::string>{"load 1 applied: 1 line(s)"});
    EXPECT_EQ(query("SELECT sync_no FROM device_syncs"), (std::vector<Row>{{std::int64_t{2}}}));
}

TEST_P(OfficeSync, ABadLineIsNamedAndNothingIsStored) {
    import(Catalogue::Articles, {{"id", "name", "price"}, { "", "Мед", "7" }});
    const struct {
        Rows rows;
        const char* error;
    } cases[] = {
        {{{"id", "name", "price"}, {"", "Сол", "1"}, {"1", "Мед", "7,50"}},
         "prices.csv, line 3, column \"price\": \"7,50\" is not a number with \".\"; nothing was "
         "stored"},
        {{{"id", "name", "colour"}, {"", "Сол", "1"}},
         "prices.csv, line 1, column \"colour\": not a column of articles.xml"},
        // A spreadsheet that writes ";" between columns and "," in numbers.
        {{{"id;name;price"}, {";Сол;1,5"}},
         "prices.csv, line 1, column \"id;name;price\": not a column of articles.xml (the "
         "columns are separated by \";\": save the file with \",\" between columns and \".\" in "
         "numbers); nothing was stored"},
        {{{"id", "name"}, {"7", "Сол"}},
         "prices.csv, line 2, column \"id\": the office has no "
         "article of id 7"},
        {{{"id", "price"}, {"", "1"}},
         "prices.csv, line 2, column \"name\": a new row needs a name"},
    };
    for (const auto& c : cases)
        EXPECT_NE(errorOf([&] { import(Catalogue::Articles, c.rows); }).find(c.error),
                  std::string::npos)
            << c.error;
    EXPECT_NE(errorOf([&] {
                  // Article 1 is the one imported above and is valid; 8 does not exist. The first
                  // line must not be stored without the second.
                  load({{"article_id", "quantity"}, {"1", "2"}, {"8", "1"}});
              })
                  .find("load.csv, line 3, column \"article_id\": the office has no article of id "
                        "\"8\"; nothing was stored"),
              std::string::npos);
    // The one article is from the import at the top. No sync has run in this case, so the device's
    // four have not been adopted.
    EXPECT_EQ(count("office_articles"), 1);
    EXPECT_EQ(count("loads"), 0);
}

TEST_P(OfficeSync, ADeviceRestoredFromAnOldBackupIsRefused) {
    // Taken before any sync: restored, the record is empty.
    const std::string first = platform::fromPath(dir.path() / "first");
    // The two backups hold the device at 0 and at 1 applied syncs; the second sync below then
    // takes the office to 2, so either one is behind it when restored.
    backupDataFiles(dataDir(), first);
    syncNow();
    const std::string backup = platform::fromPath(dir.path() / "old");
    backupDataFiles(dataDir(), backup);
    import(Catalogue::Articles, {{"id", "name"}, { "", "Мед" }});
    load({{"article_id", "quantity"}, {"5", "4"}});
    syncNow();
    restoreBackup(backup, dataDir());
    // Read after the restore and before the refused sync, so the comparison shows that the refusal
    // left the restored files alone.
    const Rows articles = device(files::kArticles);
    EXPECT_NE(errorOf([&] { syncNow(); })
                  .find("the data directory has applied 1 sync(s), the office knows of 2 for "
                        "salesman 3: it is older than its last sync"),
              std::string::npos);
    EXPECT_EQ(device(files::kArticles), articles);
    // The office still says 2 here, because the refused sync was not counted. A device with no
    // record at all is refused like an old one, not taken for a new device.
    restoreBackup(first, dataDir());
    EXPECT_NE(errorOf([&] { syncNow(); })
                  .find("the data directory has applied 0 sync(s), the office knows of 2 for "
                        "salesman 3: it is older than its last sync"),
              std::string::npos);
}

#ifdef RS_TEST_POSTGRESQL
// A suite of its own, so that its cases can be instantiated for PostgreSQL alone; SQLite has no
// such lock between syncs.
class OfficeSyncServer : public OfficeSync {};

TEST_P(OfficeSyncServer, ASecondSyncOfOneSalesmanAtOnceIsRefusedAnotherSalesmansIsNot) {
    syncNow();
    // Two connections are needed because the lock is held by a connection: the second one plays
    // another office program syncing at the same time.
    auto first = db.connect(), second = db.connect();
    ASSERT_TRUE(tryLockSync(*first, 3));
    EXPECT_FALSE(tryLockSync(*second, 3));
    EXPECT_TRUE(tryLockSync(*second, 4)) << "salesman 4 waits on no one";
    // syncNow opens a connection of its own, so the lock held by first keeps it out although both
    // are in this process.
    EXPECT_NE(errorOf([&] { syncNow(); }).find("salesman 3: sync already running"),
              std::string::npos);
    unlockSync(*first, 3);
    // The refused attempt took no number: this is the second sync that went through.
    EXPECT_EQ(syncNow().syncNo, 2);
}
#endif

// Names each case by its engine instead of by an index. googletest accepts only letters, digits
// and underscores in such a name.
std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
    return ::testing::PrintToString(info.param);
}
INSTANTIATE_TEST_SUITE_P(SQLite, OfficeSync, ::testing::Values(Engine::SQLite), engineName);
#ifdef RS_TEST_POSTGRESQL
// The fixture needs the server's URI when it is built for this engine, so these cases are compiled
// in only where the build defines the macro.
INSTANTIATE_TEST_SUITE_P(PostgreSQL, OfficeSync, ::testing::Values(Engine::PostgreSQL), engineName);
INSTANTIATE_TEST_SUITE_P(PostgreSQL, OfficeSyncServer, ::testing::Values(Engine::PostgreSQL),
                         engineName);
#endif

} // namespace
} // namespace rs::office
