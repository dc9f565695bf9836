#pragma once

// An empty office database of each engine for one test: an SQLite file in a temporary
// folder, or a new database on the PostgreSQL server that the test run started
// (RS_PGSERVER names its state folder, pgserver writes the URI there).

#include "office/connection.h"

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

} // namespace rs::office::test
