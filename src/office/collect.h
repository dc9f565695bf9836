#pragma once

// collect: one salesman's data directory added to the office database.

#include "base/datetime.h"
#include "office/connection.h"

#include "storage/table.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rs::office {

// What a data directory holds for the office, in the columns of the database's tables
// (without the salesman, which the collect adds).
struct DeviceData {
    std::vector<Row> sales, saleItems, payments, articles, customers;
    Row company;
};

// The salesman code: a positive whole number of decimal digits in the 32-bit range. Throws
// rs::Error "salesman code "TEXT" is not a positive whole number" otherwise.
int parseSalesman(const std::string& text);

// Reads the data directory while holding its lock, each file once: refuses one that
// checkDataDirectory finds faulty (rs::Error "DIR: the data directory has N finding(s), the first:
// TEXT; run `routesales-data check DIR` to see them ..."), then converts the six files the office
// keeps from the tables the check read. A value that does not convert throws rs::Error naming file,
// row and column.
DeviceData readDataDirectory(const std::string& dir);
// As above, and hands over the tables the check read, by file name: a caller holding the
// directory's lock (DirectoryLock) changes exactly what was converted.
DeviceData readDataDirectory(const std::string& dir, std::map<std::string, Table>& tables);

struct CollectResult {
    int sales = 0, saleItems = 0, payments = 0; // rows added
    int articles = 0, customers = 0;            // rows of the snapshot
    std::vector<std::string> conflicts;         // one line each; nothing stored when any
};

// Stores the data in one transaction: the sales, sale lines and payments whose (salesman, id)
// the database lacks, and the snapshot of the day of `now` (replacing one taken earlier that
// day). A row whose (salesman, id) the database holds with other content is a conflict:
// all of them are listed and the transaction is rolled back. Errors roll it back and throw.
// The schema must be current (upgradeSchema).
CollectResult store(Connection& db, int salesman, const DeviceData& data, const DateTime& now);
// store's work inside the caller's write transaction, which must hold lockCollect(salesman):
// on conflicts nothing is written and they are returned; the caller then rolls back.
CollectResult storeRows(Connection& db, int salesman, const DeviceData& data, const DateTime& now);

// The whole command: the salesman code and the target checked (targetRefusal), the directory
// read, the database opened, upgraded and stored into at Now(). A missing SQLite file is made
// under a temporary name beside it and takes its name once the collect has committed, unless
// another collect made it meanwhile (this one then goes into that file); a failed collect
// leaves no file, and never removes one it did not make.
CollectResult collect(const std::string& dataDir, const std::string& salesman,
                      const std::string& target);

namespace testing {
// Called with the name of each step of store() once it is done ("sales", "sale_items",
// "payments", "snapshot"), before the commit; a crash test ends the process there.
void setStoreHook(std::function<void(const std::string& step)> hook);
// Called with the directory once its files are read and checked, before they are converted.
void setReadHook(std::function<void(const std::string& dir)> hook);
// Called with the target when a collect has found no file under its name, before it makes one.
void setNewDatabaseHook(std::function<void(const std::string& target)> hook);
} // namespace testing

} // namespace rs::office
