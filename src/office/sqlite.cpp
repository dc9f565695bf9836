// The SQLite connection, through its C API.

#include "office/engines.h"

#include "base/error.h"
#include "base/platform.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

namespace rs::office::detail {

std::string cannotOpen(const std::string& target, const std::string& reason) {
    return "cannot open the database " + maskPassword(target) + ": " + reason;
}

namespace {

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
            SQLITE_OK)
            throw Error(sqlite3_errmsg(db));
        // SQLite numbers "$N" by first appearance; ours are numbered by the caller's values.
        for (int i = 1; i <= sqlite3_bind_parameter_count(stmt_); ++i) {
            const char* name = sqlite3_bind_parameter_name(stmt_, i);
            const int n = name && name[0] == '$' ? std::atoi(name + 1) : 0;
            if (n <= 0)
                continue;
            if (slots_.size() < static_cast<std::size_t>(n))
                slots_.resize(static_cast<std::size_t>(n), 0);
            slots_[static_cast<std::size_t>(n - 1)] = i;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    // The SQLite index of "$n" (n from 1); 0 when the statement has no such parameter.
    int slot(std::size_t n) const { return n <= slots_.size() ? slots_[n - 1] : 0; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<int> slots_;
};

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const std::string& path, Access access)
        : name_(path), writes_(access != Access::Read) {
        const int flags = access == Access::Read     ? SQLITE_OPEN_READONLY
                          : access == Access::Create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                     : SQLITE_OPEN_READWRITE;
        // One thread at a time uses a connection: SQLite's own mutex on each call is not
        // needed.
        const int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            throw Error(cannotOpen(path, reason));
        }
        sqlite3_extended_result_codes(db_, 1);
        // Another collect may hold the write lock for a while; a reader waits only while a
        // writer commits.
        sqlite3_busy_timeout(db_, 30'000);
        // A collect that has committed stays after a power cut: the rollback journal (the
        // default mode, never WAL here) is flushed before the database and the database
        // before the commit ends, whatever default the library was built with (FULL); and
        // the journal's removal, which is the commit, is flushed into the folder (EXTRA),
        // else a cut can bring the journal back and the next open rolls the collect back.
        if (writes_)
            sqlite3_exec(db_, "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr);
        try {
            // A file that is not a database fails here, before anything is written.
            query("SELECT count(*) FROM sqlite_master");
        } catch (const Error& e) {
            sqlite3_close(db_);
            throw Error(cannotOpen(path, e.what()));
        }
    }
    ~SqliteConnection() override {
        statements_.clear();
        sqlite3_close(db_);
    }

    Engine engine() const override { return Engine::SQLite; }
    const std::string& name() const override { return name_; }

    void begin() override { run("BEGIN IMMEDIATE"); }
    // Deferred: the first read takes a shared lock, which a writer's reserved lock allows.
    void beginRead() override { run("BEGIN"); }
    void beginUnflushed() override {
        // FULL, not EXTRA: the journal and the database are still flushed in their order, so
        // that no cut damages the file; the journal's removal from the folder is not, and a
        // cut may bring the journal back and roll the transaction back.
        if (writes_)
            run("PRAGMA synchronous=FULL");
        unflushed_ = true;
        try {
            run("BEGIN IMMEDIATE");
        } catch (...) {
            endUnflushed();
            throw;
        }
    }
    void commit() override {
        run("COMMIT");
        if (unflushed_) {
            endUnflushed();
            return;
        }
        // SQLite flushes no folder on Windows (EXTRA acts on POSIX systems only): the
        // journal's removal is made durable here as well.
        if (writes_) {
            const std::string dir = platform::fromPath(platform::toPath(name_).parent_path());
            platform::syncDirectory(dir.empty() ? "." : dir);
        }
    }
    void rollback() noexcept override {
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (unflushed_)
            endUnflushed();
    }

    void doScan(const std::string& sql, const Row& params,
                const std::function<void(Row&)>& each) override {
        Statement& statement = prepared(sql);
        bind(statement, params);
        sqlite3_stmt* s = statement.get();
        // Reset when `each` throws: a statement left stepping would keep its read lock.
        struct Reset {
            sqlite3_stmt* s;
            ~Reset() { sqlite3_reset(s); }
        } reset{s};
        Row row;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            row.resize(static_cast<std::size_t>(sqlite3_column_count(s)));
            for (std::size_t c = 0; c < row.size(); ++c)
                column(s, static_cast<int>(c), row[c]);
            each(row);
        }
        finish(s, rc);
    }

    void doInsertRows(const std::string& table, const std::vector<std::string>& columns,
                      const Row& lead, const std::vector<Row>& rows) override {
        if (rows.empty())
            return;
        std::string values;
        for (std::size_t i = 1; i <= columns.size(); ++i)
            values += (i > 1 ? ", $" : "$") + std::to_string(i);
        const std::string sql =
            "INSERT INTO " + table + " (" + columnList(columns) + ") VALUES (" + values + ")";
        Statement& statement = prepared(sql);
        for (const Row& row : rows) {
            bind(statement, lead);
            bindFrom(statement, row, lead.size());
            finish(statement.get(), sqlite3_step(statement.get()));
        }
    }

    bool hasTable(const std::string& table) override {
        return !query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1",
                      {Value(table)})
                    .empty();
    }

private:
    Statement& prepared(const std::string& sql) {
        auto it = statements_.find(sql);
        if (it == statements_.end()) {
            try {
                it = statements_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
            } catch (const Error& e) {
                fail(e.what());
            }
        }
        return *it->second;
    }

    void bind(const Statement& statement, const Row& params) {
        sqlite3_reset(statement.get());
        sqlite3_clear_bindings(statement.get());
        bindFrom(statement, params, 0);
    }

    // The values as the parameters after the first `before`.
    void bindFrom(const Statement& statement, const Row& params, std::size_t before) {
        sqlite3_stmt* s = statement.get();
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int at = statement.slot(before + i + 1);
            if (at == 0)
                continue; // a parameter this statement does not use
            int rc = SQLITE_OK;
            const Value& v = params[i];
            if (std::holds_alternative<std::int64_t>(v))
                rc = sqlite3_bind_int64(s, at, std::get<std::int64_t>(v));
            else if (std::holds_alternative<double>(v))
                rc = sqlite3_bind_double(s, at, std::get<double>(v));
            else if (std::holds_alternative<std::string>(v)) {
                const std::string& t = std::get<std::string>(v);
                rc = sqlite3_bind_text64(s, at, t.data(), t.size(), SQLITE_STATIC, SQLITE_UTF8);
            } else
                rc = sqlite3_bind_null(s, at);
            if (rc != SQLITE_OK)
                fail(sqlite3_errmsg(db_));
        }
    }

    // The cell into `out`, a text into the string `out` holds, if any, to reuse its storage.
    static void column(sqlite3_stmt* s, int c, Value& out) {
        switch (sqlite3_column_type(s, c)) {
        case SQLITE_INTEGER:
            out = static_cast<std::int64_t>(sqlite3_column_int64(s, c));
            return;
        case SQLITE_FLOAT:
            out = sqlite3_column_double(s, c);
            return;
        case SQLITE_NULL:
            out = std::monostate{};
            return;
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, c));
            if (auto* held = std::get_if<std::string>(&out))
                held->assign(text ? text : "", size);
            else
                out.emplace<std::string>(text ? text : "", size);
        }
        }
    }

    void finish(sqlite3_stmt* s, int rc) {
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
            sqlite3_reset(s);
            return;
        }
        std::string message = sqlite3_errmsg(db_);
        sqlite3_reset(s);
        fail(message);
    }

    // Back to the flushes of every other transaction; outside any transaction (the setting
    // cannot change inside one).
    void endUnflushed() noexcept {
        if (writes_)
            sqlite3_exec(db_, "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr);
        unflushed_ = false;
    }

    void run(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            fail(text);
        }
    }

    [[noreturn]] void fail(const std::string& reason) const {
        throw Error("database " + name_ + ": " + reason);
    }

    sqlite3* db_ = nullptr;
    std::string name_;
    bool writes_;
    bool unflushed_ = false; // in a transaction begun by beginUnflushed()
    std::map<std::string, std::unique_ptr<Statement>> statements_;
};

} // namespace

std::unique_ptr<Connection> connectSqlite(const std::string& path, Access access) {
    if (access != Access::Create && !platform::fileExists(path)) {
        std::error_code ec;
        throw Error(cannotOpen(path, std::filesystem::is_symlink(platform::toPath(path), ec)
                                         ? "a link to a file that does not exist"
                                         : "no such file"));
    }
    if (access == Access::Read && platform::fileExists(path + "-journal")) {
        // A collect killed before its commit left its journal: a read-only connection cannot
        // undo it, a read-write one undoes it at its first read, as every SQLite reader does.
        try {
            SqliteConnection undo(path, Access::Write);
        } catch (const Error&) {
            // Not ours to write: the read below says why it cannot read either.
        }
    }
    return std::make_unique<SqliteConnection>(path, access);
}

} // namespace rs::office::detail
