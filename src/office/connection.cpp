/*
 * Opens the office database from a target text, holds the connection code that both engines share,
 * and keeps passwords out of messages. A target is first checked for refusal, then goes to
 * PostgreSQL by its URI prefix or to SQLite as a file name. Queries and advisory locks run through
 * the engine's doScan. Transaction ties begin, commit and rollback to a scope through one open
 * flag. A new SQLite file is filled under a temporary name and takes its real name last.
 */
#include "office/connection.h"

#include "base/paths.h"
#include "base/platform.h"
#include "office/engines.h"

#include "base/conversions.h"
#include "base/error.h"
#include "base/text.h"

#include <filesystem>

namespace rs::office {

namespace {

// The PostgreSQL advisory locks' keys: a tool of another version takes the same ones.
constexpr std::int64_t kSchemaUpgradeLock = 0x7273'6f66'6669'6365; // "rsoffice"
// The first key of the two-key lock whose second is the salesman's code.
constexpr std::int64_t kCollectLockSpace = 0x7273;             // "rs"
// PostgreSQL keeps one-key and two-key advisory locks in separate key spaces, but session and
// transaction locks share them. The collect and sync locks therefore need different first keys, or
// a collect would wait for the same salesman's sync.
constexpr std::int64_t kCatalogueLock = 0x7273'6361'7461'6c67; // "rscatalg"
// The first key of the session lock of a salesman's sync.
constexpr std::int64_t kSyncLockSpace = 0x7379; // "sy"

} // namespace

// When begin throws, the constructor fails and the destructor does not run, so no rollback is sent
// for a transaction that never started.
Transaction::Transaction(Connection& db, Kind kind) : db_(db) {
    if (kind == Kind::Read)
        db_.beginRead();
    else if (kind == Kind::Unflushed)
        db_.beginUnflushed();
    else
        db_.begin();
}

// The xact form of the lock is released by the server at commit or rollback, so there is no unlock
// to call.
void Transaction::lockSchemaUpgrade() {
    if (db_.engine() == Engine::PostgreSQL)
        db_.execute("SELECT pg_advisory_xact_lock($1)", {Value(kSchemaUpgradeLock)});
}

void Transaction::lockCollect(int salesman) {
    if (db_.engine() == Engine::PostgreSQL)
        db_.execute("SELECT pg_advisory_xact_lock($1, $2)",
                    {Value(kCollectLockSpace), Value(std::int64_t{salesman})});
}

void Transaction::lockCatalogue() {
    if (db_.engine() == Engine::PostgreSQL)
        db_.execute("SELECT pg_advisory_xact_lock($1)", {Value(kCatalogueLock)});
}

std::int64_t intOf(const Value& v) {
    return std::holds_alternative<std::int64_t>(v) ? std::get<std::int64_t>(v) : 0;
}

// The lock belongs to the session, so a commit or rollback does not release it. PostgreSQL counts
// repeated locks by one session, and each success needs its own unlockSync.
bool tryLockSync(Connection& db, int salesman) {
    if (db.engine() != Engine::PostgreSQL)
        return true;
    const auto rows = db.query("SELECT pg_try_advisory_lock($1, $2)",
                               {Value(kSyncLockSpace), Value(std::int64_t{salesman})});
    // Only the integer 1 counts as taken; an empty result or a value of another type reads as not
    // taken.
    return !rows.empty() && rows[0][0] == Value(std::int64_t{1});
}

void unlockSync(Connection& db, int salesman) noexcept {
    if (db.engine() != Engine::PostgreSQL)
        return;
    try {
        db.execute("SELECT pg_advisory_unlock($1, $2)",
                   {Value(kSyncLockSpace), Value(std::int64_t{salesman})});
    } catch (const Error&) {
        // A lost session has dropped the lock with it.
    }
}

void Transaction::commit() {
    db_.commit();
    // Cleared only after the commit has returned: when it throws, the flag stays set and the
    // destructor still rolls back.
    open_ = false;
}

void Transaction::rollback() noexcept {
    if (open_)
        db_.rollback();
    open_ = false;
}

std::string columnList(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

std::vector<Row> Connection::query(const std::string& sql, const Row& params) {
    std::vector<Row> rows;
    // A moved-from row is empty: the next one is made anew.
    doScan(sql, params, [&](Row& row) { rows.push_back(std::move(row)); });
    return rows;
}

// Result rows are dropped, which lets a SELECT run only for its effect, as the lock statements do.
void Connection::execute(const std::string& sql, const Row& params) {
    doScan(sql, params, [](Row&) {});
}

std::string valueText(const Value& v) {
    if (std::holds_alternative<std::int64_t>(v))
        return std::to_string(std::get<std::int64_t>(v));
    if (std::holds_alternative<double>(v))
        return NumberToText(-1, std::get<double>(v));
    if (std::holds_alternative<std::string>(v))
        return std::get<std::string>(v);
    return "NULL";
}

bool isPostgresTarget(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

namespace {

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Where the value of the parameter named "password" (its name percent-decoded, any case)
// starts; npos when there is none.
std::size_t passwordValue(const std::string& uri) {
    // Each "?" or "&" may start a parameter. With no "=" left, no later parameter can have a
    // value, so the search ends.
    for (std::size_t i = uri.find_first_of("?&"); i != std::string::npos;
         i = uri.find_first_of("?&", i + 1)) {
        const std::size_t eq = uri.find('=', i + 1);
        if (eq == std::string::npos)
            break;
        // A parameter without "=" is skipped: in "?a&password=x" the first "=" lies beyond the
        // "&", so the search moves on to "password".
        if (uri.find_first_of("?&", i + 1) < eq)
            continue;
        // Decoding the name first also catches spellings such as "pass%77ord".
        if (lowerAscii(detail::percentDecoded(uri.substr(i + 1, eq - i - 1))) == "password")
            return eq + 1;
    }
    return std::string::npos;
}

// The user information of the URI up to the password parameter: [begin, at), the first
// ":" in it at colon (npos when none).
struct UserInfo {
    std::size_t begin = std::string::npos, colon = std::string::npos, at = std::string::npos;
};

UserInfo userInfo(const std::string& uri) {
    UserInfo u;
    const std::size_t scheme = uri.find("://");
    if (scheme == std::string::npos)
        return u;
    u.begin = scheme + 3;
    // The last "@": a password may hold any number of them, not percent-encoded.
    const std::size_t at = uri.rfind('@');
    if (at == std::string::npos || at < u.begin)
        return u;
    u.at = at;
    const std::size_t colon = uri.find(':', u.begin);
    // npos is the largest value, so a missing colon fails this test. So does a port's colon, as in
    // "u@h:5432", which comes after the "@".
    if (colon < at)
        u.colon = colon;
    return u;
}

std::string beforePasswordValue(const std::string& uri) {
    const std::size_t value = passwordValue(uri);
    return value == std::string::npos ? uri : uri.substr(0, value);
}

} // namespace

std::string detail::percentDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it stays as it is: "%41" gives 4 * 16 + 1 = 65, "A",
        // while "50%" is unchanged.
        if (text[i] == '%' && i + 2 < text.size() && text::hexDigitValue(text[i + 1]) >= 0 &&
            text::hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(text::hexDigitValue(text[i + 1]) * 16 +
                                     text::hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

detail::PasswordParts detail::passwordParts(const std::string& uri) {
    PasswordParts parts;
    const std::size_t value = passwordValue(uri);
    if (value != std::string::npos)
        parts.parameter = uri.substr(value);
    // The parameter's value is cut off before the user information is sought, because an "@"
    // inside it would otherwise pass for the last "@" of the URI.
    const std::string rest = beforePasswordValue(uri);
    const UserInfo u = userInfo(rest);
    if (u.colon != std::string::npos)
        parts.userInfo = rest.substr(u.colon + 1, u.at - u.colon - 1);
    return parts;
}

// Each password is replaced both as written in the URI and percent-decoded, since a message may
// quote either form.
std::string detail::withoutPasswords(std::string message, const std::string& uri) {
    const PasswordParts parts = passwordParts(uri);
    for (const std::string& raw : {parts.userInfo, parts.parameter})
        for (const std::string& secret : {raw, percentDecoded(raw)}) {
            // An empty text is found at every position, so the loop below would insert stars
            // without end.
            if (secret.empty())
                continue;
            // The search resumes after the three stars, so a password of "*" does not match its
            // own replacement.
            for (std::size_t at = message.find(secret); at != std::string::npos;
                 at = message.find(secret, at + 3))
                message.replace(at, secret.size(), "***");
        }
    return message;
}

std::string maskPassword(const std::string& target) {
    if (!isPostgresTarget(target))
        return target;
    std::string out = beforePasswordValue(target);
    if (out.size() < target.size())
        out += "***";
    const UserInfo u = userInfo(out);
    if (u.colon != std::string::npos)
        out.replace(u.colon + 1, u.at - u.colon - 1, "***");
    return out;
}

std::string targetRefusal(const std::string& target) {
    if (target.empty())
        return "the database name is empty: give an SQLite file or a postgresql:// URI";
    if (isPostgresTarget(target))
        return {};
    // SQLite reads these as no file, or as a URI of its own, whatever the build.
    if (target == ":memory:" || lowerAscii(target.substr(0, 5)) == "file:")
        return quotedPath(target) +
               " is an SQLite memory database or URI, which keeps nothing in a file of that "
               "name: give a file name (" +
               quotedPath("./" + target) + " for a file named so)";
    return {};
}

void checkTarget(const std::string& target) {
    const std::string refusal = targetRefusal(target);
    if (!refusal.empty())
        throw Error(detail::cannotOpen(target, refusal));
}

std::unique_ptr<Connection> connect(const std::string& target, bool create) {
    checkTarget(target);
    const detail::Access access = create ? detail::Access::Create : detail::Access::Write;
    if (isPostgresTarget(target))
        return detail::connectPostgres(target, access);
    return detail::connectSqlite(target, access);
}

bool isNewSqliteFile(const std::string& target) {
    if (isPostgresTarget(target) || !targetRefusal(target).empty())
        return false;
    std::error_code ec;
    return !std::filesystem::exists(std::filesystem::symlink_status(platform::toPath(target), ec));
}

namespace {
// The journal goes first, so that an interrupted removal does not leave it without its database.
// Errors are ignored, which keeps the caller's own exception or result.
void removeDatabaseFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(platform::toPath(path + "-journal"), ec);
    std::filesystem::remove(platform::toPath(path), ec);
}
} // namespace

// A false result means either that fill declined the file or that the target's name was taken
// meanwhile; a caller that must tell them apart has to remember what its fill returned.
bool fillNewSqliteFile(const std::string& target, const std::function<bool(Connection&)>& fill) {
    std::string temp;
    try {
        temp = platform::writeTempFile(target, "");
    } catch (const Error& e) {
        // Reported under the target's name, the one the user gave.
        throw Error(detail::cannotOpen(target, e.what()));
    }
    bool keep = false;
    try {
        // The temporary file already exists, and SQLite takes an empty file as an empty database,
        // so nothing need be created. The connection closes at the end of this block, before the
        // file is renamed or removed.
        auto db = connect(temp, false);
        keep = fill(*db);
    } catch (...) { // the connection is closed by now: no journal is left
        removeDatabaseFile(temp);
        throw;
    }
    if (keep && platform::renameIfAbsent(temp, target)) {
        // Flushes the directory entry, so that the new name also survives a power cut.
        platform::syncDirectory(platform::fromPath(platform::toPath(target).parent_path()));
        return true;
    }
    removeDatabaseFile(temp);
    return false;
}

std::unique_ptr<Connection> connectForReading(const std::string& target) {
    checkTarget(target);
    if (isPostgresTarget(target))
        return detail::connectPostgres(target, detail::Access::Read);
    return detail::connectSqlite(target, detail::Access::Read);
}

} // namespace rs::office
