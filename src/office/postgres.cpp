// The PostgreSQL connection, through libpq: parameters sent apart from the statement text,
// bulk rows through COPY.

#include "office/engines.h"

#include "base/conversions.h"
#include "base/error.h"

#include <charconv>
#include <cstdlib>

#ifdef RS_HAVE_POSTGRESQL
#include <libpq-fe.h>
#endif

namespace rs::office {

#ifndef RS_HAVE_POSTGRESQL

bool postgresAvailable() {
    return false;
}

std::unique_ptr<Connection> detail::connectPostgres(const std::string& uri, detail::Access) {
    throw Error(detail::cannotOpen(uri, "this build of routesales-data has no PostgreSQL support"));
}

#else

bool postgresAvailable() {
    return true;
}

namespace {

// Type numbers of the built-in types (pg_type.h, stable across versions).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700;

std::string numberText(double v) {
    // The shortest text that reads back as the same double, whatever the locale.
    char buf[40];
    auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return std::string(buf, end);
}

// A value as COPY's text format writes it: \N for NULL, backslash escapes in text.
void appendCopyField(std::string& out, const Value& v) {
    if (std::holds_alternative<std::int64_t>(v)) {
        out += std::to_string(std::get<std::int64_t>(v));
    } else if (std::holds_alternative<double>(v)) {
        out += numberText(std::get<double>(v));
    } else if (std::holds_alternative<std::string>(v)) {
        for (char c : std::get<std::string>(v)) {
            switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
            }
        }
    } else {
        out += "\\N";
    }
}

class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return r_; }

private:
    PGresult* r_;
};

// What libpq says of a URI it cannot parse, without the part it quotes (a token of the
// password, or the whole URI): the text before its first ": \"".
std::string parseFailure(const char* libpqMessage) {
    std::string m = libpqMessage ? libpqMessage : "out of memory";
    m = m.substr(0, m.find('\n'));
    const std::size_t quote = m.find(": \"");
    if (quote != std::string::npos)
        m.erase(quote);
    return m;
}

// Refuses a URI that libpq cannot parse, or parses with another password than the one the
// URI seems to give (a "/" or "@" in it not percent-encoded makes libpq read part of it as a
// host, port or database name, which its messages would then show).
void checkUri(const std::string& uri) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (!options) {
        std::string reason = parseFailure(error);
        PQfreemem(error);
        throw Error(detail::cannotOpen(
            uri, detail::withoutPasswords("the URI does not parse: " + reason, uri)));
    }
    std::string password;
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (std::string(o->keyword) == "password" && o->val)
            password = o->val;
    PQconninfoFree(options);
    const std::string given = detail::passwordParts(uri).userInfo;
    if (!given.empty() && detail::percentDecoded(given) != password)
        throw Error(detail::cannotOpen(
            uri, "the user name or password in the URI holds a \"/\", \"@\" or other special "
                 "character that is not percent-encoded; write \"/\" as %2F, \"@\" as %40, "
                 "\"?\" as %3F, \"#\" as %23, \":\" as %3A, \"%\" as %25"));
}

class PostgresConnection final : public Connection {
public:
    PostgresConnection(const std::string& uri, detail::Access access)
        : name_(maskPassword(uri)), uri_(uri) {
        checkUri(uri);
        // The URI's own settings, read last, win over these defaults.
        const char* keys[] = {"connect_timeout", "application_name", "client_encoding", "dbname",
                              nullptr};
        const char* values[] = {"10", "routesales-data", "UTF8", uri.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            std::string reason = conn_ ? message() : "out of memory";
            PQfinish(conn_);
            throw Error(detail::cannotOpen(uri, reason));
        }
        // Notices (an existing table skipped, ...) are not for the user.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        if (access == detail::Access::Read)
            execute("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
    }
    ~PostgresConnection() override { PQfinish(conn_); }

    Engine engine() const override { return Engine::PostgreSQL; }
    const std::string& name() const override { return name_; }

    void begin() override { execute("BEGIN"); }
    // A snapshot for the whole transaction; a read-only one waits on no writer.
    void beginRead() override { execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); }
    void beginUnflushed() override {
        execute("BEGIN");
        execute("SET LOCAL synchronous_commit TO off");
    }
    void commit() override { execute("COMMIT"); }
    void rollback() noexcept override {
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
            PQclear(PQexec(conn_, "ROLLBACK"));
    }

    void doScan(const std::string& sql, const Row& params,
                const std::function<void(Row&)>& each) override {
        std::vector<std::string> texts(params.size());
        std::vector<const char*> pointers(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i];
            if (std::holds_alternative<std::monostate>(v))
                continue;
            if (std::holds_alternative<std::int64_t>(v))
                texts[i] = std::to_string(std::get<std::int64_t>(v));
            else if (std::holds_alternative<double>(v))
                texts[i] = numberText(std::get<double>(v));
            else
                texts[i] = std::get<std::string>(v);
            pointers[i] = texts[i].c_str();
        }
        Result r(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                              pointers.data(), nullptr, nullptr, 0));
        const ExecStatusType status = PQresultStatus(r.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(message());
        const int n = PQntuples(r.get()), cols = PQnfields(r.get());
        Row row;
        for (int i = 0; i < n; ++i) {
            row.resize(static_cast<std::size_t>(cols));
            for (int c = 0; c < cols; ++c)
                value(r.get(), i, c, row[static_cast<std::size_t>(c)]);
            each(row);
        }
    }

    void doInsertRows(const std::string& table, const std::vector<std::string>& columns,
                      const Row& lead, const std::vector<Row>& rows) override {
        if (rows.empty())
            return;
        const std::string sql = "COPY " + table + " (" + columnList(columns) + ") FROM STDIN";
        Result start(PQexec(conn_, sql.c_str()));
        if (PQresultStatus(start.get()) != PGRES_COPY_IN)
            fail(message());
        std::string chunk;
        constexpr std::size_t kChunk = 1 << 20;
        for (const Row& row : rows) {
            for (const Value& v : lead) {
                appendCopyField(chunk, v);
                chunk += '\t';
            }
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i)
                    chunk += '\t';
                appendCopyField(chunk, row[i]);
            }
            chunk += '\n';
            if (chunk.size() >= kChunk) {
                send(chunk);
                chunk.clear();
            }
        }
        if (!chunk.empty())
            send(chunk);
        if (PQputCopyEnd(conn_, nullptr) != 1)
            fail(message());
        std::string failure;
        while (PGresult* end = PQgetResult(conn_)) {
            Result r(end);
            if (PQresultStatus(end) != PGRES_COMMAND_OK && failure.empty())
                failure = message();
        }
        if (!failure.empty())
            fail(failure);
    }

    bool hasTable(const std::string& table) override {
        // The catalog itself, not information_schema's view, which takes a new session
        // several times as long; the kinds of relation that view calls tables.
        return !query("SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                      "ON n.oid = c.relnamespace WHERE n.nspname = current_schema() "
                      "AND c.relname = $1 AND c.relkind IN ('r', 'p', 'v', 'f')",
                      {Value(table)})
                    .empty();
    }

private:
    void send(const std::string& chunk) {
        if (PQputCopyData(conn_, chunk.data(), static_cast<int>(chunk.size())) != 1)
            fail(message());
    }

    // The cell into `out`, a text into the string `out` holds, if any, to reuse its storage.
    static void value(PGresult* r, int row, int col, Value& out) {
        if (PQgetisnull(r, row, col)) {
            out = std::monostate{};
            return;
        }
        const char* text = PQgetvalue(r, row, col);
        switch (PQftype(r, col)) {
        case kInt2:
        case kInt4:
        case kInt8:
            out = static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
            return;
        case kFloat4:
        case kFloat8:
        case kNumeric:
            out = TextToNumber(text);
            return;
        case kBool:
            out = static_cast<std::int64_t>(text[0] == 't');
            return;
        default: {
            const auto size = static_cast<std::size_t>(PQgetlength(r, row, col));
            if (auto* held = std::get_if<std::string>(&out))
                held->assign(text, size);
            else
                out.emplace<std::string>(text, size);
        }
        }
    }

    std::string message() const {
        std::string m = PQerrorMessage(conn_);
        while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
            m.pop_back();
        return detail::withoutPasswords(m, uri_);
    }

    [[noreturn]] void fail(const std::string& reason) const {
        throw Error("database " + name_ + ": " + reason);
    }

    PGconn* conn_ = nullptr;
    std::string name_, uri_;
};

} // namespace

std::unique_ptr<Connection> detail::connectPostgres(const std::string& uri, detail::Access access) {
    return std::make_unique<PostgresConnection>(uri, access);
}

#endif

} // namespace rs::office
