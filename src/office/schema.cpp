/*
 * Holds the table definitions of the office database as a list of numbered upgrades and applies
 * the ones a database lacks. The version stored in the database's schema_version table decides
 * which lists run: it is read once without a lock to turn away newer databases and leave current
 * ones alone, then again inside each upgrade's transaction. The statements of an upgrade and the
 * new version number are committed together, so the stored number tells which tables exist.
 * Reading the version writes nothing, so it also suits a connection opened for reading only.
 */
#include "office/schema.h"

#include "base/error.h"

#include <string>
#include <vector>

namespace rs::office {

namespace {

// Upgrade N takes a database from version N - 1 to N. The statements are those of both
// engines: SQLite reads the types by their affinity (DOUBLE PRECISION is REAL, BIGINT and
// INTEGER are INTEGER).
const std::vector<std::vector<const char*>>& upgrades() {
    // Built once, at the first call. The position in the list is the version: entry 0 leads to
    // version 1, entry 2 to version 3. There must be at least kSchemaVersion entries, as
    // upgradeSchema indexes them without a bounds check, so a new upgrade goes at the end together
    // with a raised kSchemaVersion. A change to an existing entry reaches only databases still
    // below that version; those already past it never run the entry again.
    static const std::vector<std::vector<const char*>> all{
        // 1: the collected rows and the snapshots.
        {
            "CREATE TABLE schema_version (version INTEGER NOT NULL)",
            "INSERT INTO schema_version (version) VALUES (0)",
            "CREATE TABLE sales (salesman INTEGER NOT NULL, id INTEGER NOT NULL, "
            "sale_date TEXT NOT NULL, customer_id INTEGER NOT NULL, invoice_no BIGINT NOT NULL, "
            "sale_total DOUBLE PRECISION NOT NULL, paid_sum DOUBLE PRECISION NOT NULL, "
            "invoice_type INTEGER NOT NULL, payment_type INTEGER NOT NULL, "
            "payment_method INTEGER NOT NULL, PRIMARY KEY (salesman, id))",
            "CREATE INDEX sales_by_date ON sales (sale_date)",
            "CREATE TABLE sale_items (salesman INTEGER NOT NULL, id INTEGER NOT NULL, "
            "sale_id INTEGER NOT NULL, article_id INTEGER NOT NULL, "
            "given_qnt DOUBLE PRECISION NOT NULL, sale_price DOUBLE PRECISION NOT NULL, "
            "PRIMARY KEY (salesman, id))",
            "CREATE INDEX sale_items_by_sale ON sale_items (salesman, sale_id)",
            "CREATE TABLE payments (salesman INTEGER NOT NULL, id INTEGER NOT NULL, "
            "payment_date TEXT NOT NULL, customer_id INTEGER NOT NULL, "
            "paid_sum DOUBLE PRECISION NOT NULL, PRIMARY KEY (salesman, id))",
            "CREATE INDEX payments_by_date ON payments (payment_date)",
            "CREATE TABLE snapshots (salesman INTEGER NOT NULL, taken_on TEXT NOT NULL, "
            "taken_at TEXT NOT NULL, name TEXT NOT NULL, tax_no TEXT NOT NULL, "
            "bulstat TEXT NOT NULL, address TEXT NOT NULL, mol TEXT NOT NULL, "
            "tel TEXT NOT NULL, next_invoice_no BIGINT NOT NULL, bank_name TEXT NOT NULL, "
            "bic_code TEXT NOT NULL, iban TEXT NOT NULL, PRIMARY KEY (salesman, taken_on))",
            "CREATE TABLE snapshot_articles (salesman INTEGER NOT NULL, taken_on TEXT NOT NULL, "
            "id INTEGER NOT NULL, name TEXT NOT NULL, barcode TEXT NOT NULL, "
            "measure_name TEXT NOT NULL, price DOUBLE PRECISION NOT NULL, "
            "price1 DOUBLE PRECISION NOT NULL, price2 DOUBLE PRECISION NOT NULL, "
            "price3 DOUBLE PRECISION NOT NULL, price4 DOUBLE PRECISION NOT NULL, "
            "price5 DOUBLE PRECISION NOT NULL, qnt_left DOUBLE PRECISION NOT NULL, "
            "PRIMARY KEY (salesman, taken_on, id))",
            "CREATE TABLE snapshot_customers (salesman INTEGER NOT NULL, "
            "taken_on TEXT NOT NULL, id INTEGER NOT NULL, name TEXT NOT NULL, "
            "barcode TEXT NOT NULL, address TEXT NOT NULL, bulstat TEXT NOT NULL, "
            "tax_no TEXT NOT NULL, vat_id TEXT NOT NULL, mol TEXT NOT NULL, "
            "obj_address TEXT NOT NULL, duty DOUBLE PRECISION NOT NULL, "
            "discount_index INTEGER NOT NULL, vat_registered INTEGER NOT NULL, "
            "PRIMARY KEY (salesman, taken_on, id))",
        },
        // 2: the office's catalogue and routes, the id mapping per salesman, the van loads and
        // what each device has applied.
        {
            "CREATE TABLE article_map (salesman INTEGER NOT NULL, office_id INTEGER NOT NULL, "
            "device_id INTEGER NOT NULL, PRIMARY KEY (salesman, office_id), "
            "UNIQUE (salesman, device_id))",
            "CREATE TABLE loads (salesman INTEGER NOT NULL, id INTEGER NOT NULL, "
            "created_at TEXT NOT NULL, applied_at TEXT, PRIMARY KEY (salesman, id))",
            "CREATE TABLE load_lines (salesman INTEGER NOT NULL, load_id INTEGER NOT NULL, "
            "line INTEGER NOT NULL, article_id INTEGER NOT NULL, "
            "quantity DOUBLE PRECISION NOT NULL, PRIMARY KEY (salesman, load_id, line))",
            "CREATE TABLE office_articles (id INTEGER NOT NULL PRIMARY KEY, name TEXT NOT NULL, "
            "barcode TEXT NOT NULL, measure_name TEXT NOT NULL, article_group TEXT NOT NULL, "
            "price DOUBLE PRECISION NOT NULL, price1 DOUBLE PRECISION NOT NULL, "
            "price2 DOUBLE PRECISION NOT NULL, price3 DOUBLE PRECISION NOT NULL, "
            "price4 DOUBLE PRECISION NOT NULL, price5 DOUBLE PRECISION NOT NULL)",
            "CREATE TABLE office_customers (id INTEGER NOT NULL PRIMARY KEY, "
            "name TEXT NOT NULL, barcode TEXT NOT NULL, address TEXT NOT NULL, "
            "bulstat TEXT NOT NULL, tax_no TEXT NOT NULL, vat_id TEXT NOT NULL, "
            "mol TEXT NOT NULL, obj_address TEXT NOT NULL, discount_index INTEGER NOT NULL, "
            "vat_registered INTEGER NOT NULL)",
            "CREATE TABLE routes (salesman INTEGER NOT NULL, customer_id INTEGER NOT NULL, "
            "PRIMARY KEY (salesman, customer_id))",
            "CREATE TABLE customer_map (salesman INTEGER NOT NULL, office_id INTEGER NOT NULL, "
            "device_id INTEGER NOT NULL, PRIMARY KEY (salesman, office_id), "
            "UNIQUE (salesman, device_id))",
            "CREATE TABLE device_syncs (salesman INTEGER NOT NULL PRIMARY KEY, "
            "sync_no INTEGER NOT NULL, synced_at TEXT NOT NULL)",
            "CREATE TABLE load_refusals (salesman INTEGER NOT NULL, load_id INTEGER NOT NULL, "
            "refused_at TEXT NOT NULL, reason TEXT NOT NULL, PRIMARY KEY (salesman, load_id))",
        },
        // 3: the names the reports by customer and by article look up, readable from an index
        // alone: a snapshot's rows are wide, and reading them for a name reads every page.
        {
            "CREATE INDEX snapshot_customer_names ON snapshot_customers "
            "(salesman, taken_on, id, name)",
            "CREATE INDEX snapshot_article_names ON snapshot_articles "
            "(salesman, taken_on, id, name)",
        },
    };
    return all;
}

// Lets an equal or older version through: with kSchemaVersion 3, versions 0 to 3 pass and 4
// throws. It runs both before the first transaction and under each lock.
void checkNotNewer(Connection& db, int version) {
    if (version > kSchemaVersion)
        throw Error("database " + db.name() + " has schema version " + std::to_string(version) +
                    ", newer than this tool's " + std::to_string(kSchemaVersion) +
                    "; use a newer routesales-data");
}

} // namespace

// Works inside a transaction as well as outside one; upgradeSchema relies on both.
int schemaVersion(Connection& db) {
    // The table has to be looked for first, since selecting from a missing one is an error and not
    // an empty result.
    if (!db.hasTable("schema_version"))
        return 0;
    auto rows = db.query("SELECT version FROM schema_version");
    // An empty table, a second row, or a cell that is null, text or a fraction is an error and is
    // not taken for version 0, which would make upgradeSchema try to create tables that may
    // already exist. The row count is tested first, so rows[0] is not touched when there is none.
    if (rows.size() != 1 || !std::holds_alternative<std::int64_t>(rows[0][0]))
        throw Error("database " + db.name() + ": schema_version does not hold one version");
    return static_cast<int>(std::get<std::int64_t>(rows[0][0]));
}

void upgradeSchema(Connection& db) {
    const int held = schemaVersion(db);
    checkNotNewer(db, held);
    // Versions only go up: a current database needs no write lock, and on SQLite no commit
    // with its flush of the folder.
    if (held == kSchemaVersion)
        return;
    // Each pass leaves the database at version target or above, so the next one never skips a
    // step. A database at version 1 goes through pass 1 unchanged, gets the second list in pass 2
    // and the third in pass 3.
    for (int target = 1; target <= kSchemaVersion; ++target) {
        Transaction transaction(db);
        transaction.lockSchemaUpgrade();
        // Read again under the lock: another tool may have upgraded meanwhile.
        const int version = schemaVersion(db);
        // The version may have risen past kSchemaVersion between the unlocked read and this lock;
        // throwing here leaves the pass uncommitted.
        checkNotNewer(db, version);
        // False when the database had this version from the start or another tool reached it
        // first; running the list again would fail on tables that exist.
        if (version < target) {
            // The order within a list matters: a table comes before its indexes, and
            // schema_version before the row put into it.
            for (const char* sql : upgrades()[static_cast<std::size_t>(target - 1)])
                db.execute(sql);
            // An UPDATE needs a row to change: for target 1 it is the 0 inserted by the first list
            // a moment earlier, in this same transaction.
            db.execute("UPDATE schema_version SET version = $1", {Value(std::int64_t{target})});
        }
        // Reached by a pass that changed nothing too, which ends its transaction before the next
        // pass begins another.
        transaction.commit();
    }
}

} // namespace rs::office
