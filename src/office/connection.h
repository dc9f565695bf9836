#pragma once

// A connection to the office database, SQLite or PostgreSQL, behind one small surface: every
// statement is a fixed SQL text with numbered parameters ($1, $2 ...) bound to values, never
// text pasted into SQL. Each failure throws rs::Error naming the database with any password
// masked.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace rs::office {

// NULL, an integer, a number or a text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<Value>;

enum class Engine { SQLite, PostgreSQL };

// The integer the value holds; 0 for any other value (NULL included).
std::int64_t intOf(const Value& v);

class Connection {
public:
    virtual ~Connection() = default;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    virtual Engine engine() const = 0;
    // The target as given, its password masked: for messages.
    virtual const std::string& name() const = 0;

    // A transaction that takes the write lock at once (SQLite) or that holds its writes until
    // commit (PostgreSQL); a kill or a lost connection before commit() leaves nothing of it.
    virtual void begin() = 0;
    // A read-only transaction that sees one committed state of the database throughout and
    // takes no write lock; ended by rollback().
    virtual void beginRead() = 0;
    // begin() for a transaction whose loss the next run makes good: its commit waits for no
    // flush to disk, so that a power cut (or a crash of the server) may undo it; a kill of
    // this program after the commit does not. Never at the cost of a damaged database.
    virtual void beginUnflushed() = 0;
    virtual void commit() = 0;
    // Never throws: used on the way out of a failure.
    virtual void rollback() noexcept = 0;

    // Runs the statement with the parameters; returns its result rows (integers as
    // std::int64_t, floating point as double, NULL as std::monostate, the rest as text).
    std::vector<Row> query(const std::string& sql, const Row& params = {});
    void execute(const std::string& sql, const Row& params = {});
    // Runs the statement and calls `each` with its result rows in turn, as query() gives them,
    // without keeping them: the row's storage is reused for the next one, so that a long result
    // costs no allocation a row. `each` must not use the connection; what it throws ends the
    // statement and goes on to the caller. Throws as query().
    void scan(const std::string& sql, const Row& params, const std::function<void(Row&)>& each) {
        doScan(sql, params, each);
    }

    // Adds the rows to the table's columns in one pass: a prepared INSERT run row by row
    // (SQLite) or COPY (PostgreSQL). Every row has columns.size() values.
    void insertRows(const std::string& table, const std::vector<std::string>& columns,
                    const std::vector<Row>& rows) {
        doInsertRows(table, columns, {}, rows);
    }
    // As above, every row's values after the same leading ones (a key the rows share), which
    // are not copied into each: columns.size() is lead.size() + each row's size.
    void insertRows(const std::string& table, const std::vector<std::string>& columns,
                    const Row& lead, const std::vector<Row>& rows) {
        doInsertRows(table, columns, lead, rows);
    }

    // True when the table exists.
    virtual bool hasTable(const std::string& table) = 0;

protected:
    virtual void doScan(const std::string& sql, const Row& params,
                        const std::function<void(Row&)>& each) = 0;
    virtual void doInsertRows(const std::string& table, const std::vector<std::string>& columns,
                              const Row& lead, const std::vector<Row>& rows) = 0;
};

// A transaction that ends in a rollback unless commit() ended it: leaving its scope by an
// exception or an early return undoes everything it did.
class Transaction {
public:
    enum class Kind {
        Write,     // Connection::begin()
        Read,      // Connection::beginRead(): one committed state throughout, nothing written
        Unflushed, // Connection::beginUnflushed(): a write the next run would make again
    };

    explicit Transaction(Connection& db, Kind kind = Kind::Write);
    ~Transaction() { rollback(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // On PostgreSQL waits for the lock that keeps two tools from upgrading the schema at once,
    // or from collecting for the same salesman at once, and holds it to the transaction's end.
    // On SQLite a write transaction already holds the database's only write lock: nothing.
    void lockSchemaUpgrade();
    void lockCollect(int salesman);
    // On PostgreSQL waits for the lock that keeps two writers of the office's catalogue (an
    // import, a sync adopting a device's new rows) from taking the same new id.
    void lockCatalogue();

    // Throws as Connection::commit(); the transaction is then rolled back on destruction.
    void commit();
    // Ends it without writing anything; never throws. Nothing when it has ended already.
    void rollback() noexcept;

private:
    Connection& db_;
    bool open_ = true;
};

// The salesman's sync lock, held by the session across transactions: on PostgreSQL taken
// without waiting (false when another session holds it) and held until unlockSync or the end
// of the session; on SQLite always true, its write transactions being one at a time.
bool tryLockSync(Connection& db, int salesman);
// Never throws: used on the way out of a failure.
void unlockSync(Connection& db, int salesman) noexcept;

// The names joined by ", ", for a statement's column list.
std::string columnList(const std::vector<std::string>& names);

// A value as a message shows it: the number or text itself, "NULL" for NULL.
std::string valueText(const Value& value);

// True for a TARGET that names a PostgreSQL database ("postgresql://" or "postgres://").
bool isPostgresTarget(const std::string& target);

// The target as messages show it: a PostgreSQL URI with everything that may be a password
// replaced by "***", however its special characters are (not) encoded: all between the user
// name and the URI's last "@", and a password parameter with all after it. Other targets
// unchanged.
std::string maskPassword(const std::string& target);

// Why the target can name no database this tool keeps data in, or empty when it can: an empty
// one, SQLite's ":memory:" and an SQLite URI ("file:..."), which would store nothing or
// somewhere else than a file of that name. For a wrong usage message.
std::string targetRefusal(const std::string& target);

// Throws rs::Error "cannot open the database TARGET: reason" when targetRefusal refuses TARGET.
void checkTarget(const std::string& target);

// Opens the database TARGET: a PostgreSQL URI, or else an SQLite file, created when missing
// only with `create`. Throws rs::Error "cannot open the database TARGET: reason" when it
// cannot be opened or reached, when targetRefusal refuses it, and for a PostgreSQL URI in a
// build without PostgreSQL. The reason never holds the password.
std::unique_ptr<Connection> connect(const std::string& target, bool create);

// True when TARGET names an SQLite file and nothing is under that name, not even a link to
// nothing: only then may a new file be made for it.
bool isNewSqliteFile(const std::string& target);

// Makes a new SQLite file for TARGET under a name of its own and fills it with `fill`, which
// says whether the file is worth keeping. The file takes TARGET's name only when it is, and only
// when nothing has that name by then: the target never holds an empty or half-made database,
// and a failure removes nothing but the file made here. Returns true when the file took the
// name. Throws as connect, and what `fill` throws.
bool fillNewSqliteFile(const std::string& target, const std::function<bool(Connection&)>& fill);

// Opens an existing database for reading only: an SQLite file opened read-only, a PostgreSQL
// session whose transactions are read-only. Throws as connect.
std::unique_ptr<Connection> connectForReading(const std::string& target);

// True when this build can reach PostgreSQL.
bool postgresAvailable();

} // namespace rs::office
