#pragma once

// An empty office database of each engine for one test: an SQLite file in a temporary
// folder, or a new database on the PostgreSQL server that the test run started
// (RS_PGSERVER names its state folder, pgserver writes the URI there).

#include "office/connection.h"

#include "support/fixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rs::office::test {

class TestDatabase {
public:
    TestDatabase(Engine engine, const std::filesystem::path& folder);
    // The target that collect and report take.
    const std::string& target() const { return target_; }
    // A fresh connection to it (the SQLite file created when missing).
    std::unique_ptr<Connection> connect() const { return office::connect(target_, true); }
    // Every table's rows, sorted, as one text a table: what "the database as it was" means.
    std::vector<std::string> contents() const;
    // The server's URI with another database name; empty for SQLite.
    static std::string postgresUri(const std::string& database);

private:
    std::string target_;
};

// What a case of the office starts from on each engine: a device's data directory of a few
// sales, an empty database, the clock fixed.
class OfficeCase : public ::testing::TestWithParam<Engine> {
protected:
    OfficeCase();

    std::string dataDir() const;
    // Appends rows to one of the data directory's files.
    void append(const char* file, const rs::test::Rows& rows);

    rs::test::TempAppDir dir;
    rs::test::FixedClock clock{{2025, 3, 10, 18, 0, 0}};
    TestDatabase db{GetParam(), dir.path()};
};

} // namespace rs::office::test
