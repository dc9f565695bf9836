/*
 * Gives a test an office database of its own and a way to compare its state before and after. The
 * constructor settles one target string, either a file path in the test's folder or the URI of a
 * newly created PostgreSQL database, and later connections start from it. The dump turns a fixed
 * list of tables into sorted text, so two dumps compare with ==.
 */
#include "officedb.h"

#include "base/error.h"
#include "base/platform.h"

#include "support/testsupport.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace rs::office::test {

namespace {

std::string serverUri() {
    const char* state = std::getenv("RS_PGSERVER");
    if (!state)
        throw Error("RS_PGSERVER is not set: run the PostgreSQL cases through ctest");
    std::string uri = rs::test::readBytes(std::filesystem::path(state) / "uri");
    // A line ending left here would end up inside the connection string, after the query part.
    while (!uri.empty() && (uri.back() == '\n' || uri.back() == '\r'))
        uri.pop_back();
    return uri;
}

} // namespace

std::string TestDatabase::postgresUri(const std::string& database) {
    const std::string server = serverUri();
    const std::size_t slash = server.find("///") + 3, query = server.find('?');
    return server.substr(0, slash) + database + server.substr(query);
}

TestDatabase::TestDatabase(Engine engine, const std::filesystem::path& folder) {
    if (engine == Engine::SQLite) {
        target_ = platform::fromPath(folder / "office.db");
        return;
    }
    static std::atomic<int> counter{0};
#ifndef _WIN32
    // The process id keeps test processes running side by side on one server apart, the counter
    // the cases within one process: t812_1, t812_2.
    const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
#else
    const std::string name = "t" + std::to_string(++counter);
#endif
    auto admin = office::connect(serverUri(), false);
    // A fixed name made here, not input: CREATE DATABASE takes no parameter.
    admin->execute("CREATE DATABASE " + name);
    target_ = postgresUri(name);
}

std::vector<std::string> TestDatabase::contents() const {
    std::vector<std::string> out;
    // Asked before connecting, because connecting would create the missing SQLite file. A
    // PostgreSQL target is no path, so it passes on its form.
    if (!platform::fileExists(target_) && !isPostgresTarget(target_))
        return out; // no file: nothing in it
    auto db = connect();
    for (const char* table :
         {"schema_version", "sales", "sale_items", "payments", "snapshots", "snapshot_articles",
          "snapshot_customers", "article_map", "loads", "load_lines"}) {
        if (!db->hasTable(table))
            continue;
        std::vector<std::string> lines;
        for (const Row& row : db->query(std::string("SELECT * FROM ") + table)) {
            std::string line;
            for (const Value& v : row)
                line += valueText(v) + "|";
            lines.push_back(line);
        }
        // SELECT without ORDER BY promises no order, so the lines are sorted to make equal
        // contents give equal text.
        std::sort(lines.begin(), lines.end());
        std::string all = std::string(table) + ":";
        for (const auto& l : lines)
            all += "\n" + l;
        out.push_back(all);
    }
    return out;
}

OfficeCase::OfficeCase() {
    rs::test::writeSaleDataDir(dir);
}

std::string OfficeCase::dataDir() const {
    return platform::fromPath(dir.path() / "data");
}

void OfficeCase::append(const char* file, const rs::test::Rows& rows) {
    rs::test::Rows all = rs::test::readTable(dir.dataFile(file));
    all.insert(all.end(), rows.begin(), rows.end());
    rs::test::writeTable(dir.dataFile(file), all);
}

} // namespace rs::office::test
