#include "office/sync.h"

#include "office/catalogue.h"
#include "office/engines.h"
#include "office/schema.h"

#include "base/background.h"
#include "base/checksum.h"
#include "base/conversions.h"
#include "base/datetime.h"
#include "base/error.h"
#include "base/linecodec.h"
#include "base/platform.h"
#include "records/records.h"
#include "storage/commit.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tablefile.h"
#include "storage/tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

namespace rs::office {

namespace {

std::function<void(const std::string&)> gSyncHook;

void stepDone(const std::string& name) {
    if (auto hook = gSyncHook)
        hook(name);
}

Value salesmanValue(int salesman) {
    return Value(std::int64_t{salesman});
}

// ---- the device's record of what it applied (office.xml) ----

// kind "sync": office_id the salesman, device_id the count of applied syncs, at the last;
// "article"/"customer": a mapped pair, note the CRC-32 of each office field's cell as last
// applied (8 hex digits a field), from which a device's own edit is told from the office's;
// "load": office_id the load, at when applied, note empty or why it was refused.
const std::vector<std::string>& kRecordHeader = files::headerRow(files::kOfficeRecord);

struct LoadOutcome {
    std::string at, refusal;
};

struct Record {
    bool present = false;
    int salesman = 0;
    std::int64_t syncNo = 0;
    std::map<std::int64_t, std::int64_t> pairs[2];          // by office id; [Catalogue]
    std::unordered_map<std::int64_t, std::string> bases[2]; // by office id
    std::map<std::int64_t, LoadOutcome> loads;              // by load id
};

std::size_t slot(Catalogue which) {
    return which == Catalogue::Articles ? 0 : 1;
}

std::string recordPath(const std::string& dir) {
    return platform::fromPath(platform::toPath(dir) / files::kOfficeRecord);
}

Record readRecord(const std::string& dir) {
    Record r;
    const std::string path = recordPath(dir);
    if (!platform::fileExists(path))
        return r;
    Table t;
    // Read once, into the maps below: not held for another load.
    LoadTable(t, path, CacheUse::Pass);
    r.present = true;
    std::vector<int> at;
    for (const std::string& name : kRecordHeader) {
        at.push_back(FindColumn(t, name));
        if (at.back() < 0)
            throw Error(columnMissing(name, path));
    }
    for (auto& bases : r.bases)
        bases.reserve(static_cast<std::size_t>(t.rowCount()));
    // Each row's cells, in the header's order, are taken from the table rather than copied.
    t.mapColumns(
        at,
        [&](int row, std::vector<std::string>& cells) {
            if (row == 0)
                return;
            auto number = [&](std::size_t c) {
                const auto v = tryTextToInt(cells[c]);
                if (!v || *v < 0)
                    throw Error(path + ", row " + std::to_string(row) + ", column \"" +
                                kRecordHeader[c] + "\": \"" + cells[c] +
                                "\" is not a whole number");
                return std::int64_t{*v};
            };
            const std::string& kind = cells[0];
            if (kind == "sync") {
                r.salesman = static_cast<int>(number(1));
                r.syncNo = number(2);
            } else if (kind == "article" || kind == "customer") {
                const std::size_t s = kind == "article" ? 0 : 1;
                const std::int64_t office = number(1);
                // In the order of the office ids, as the record is written: each goes in at the
                // end.
                r.pairs[s].insert_or_assign(r.pairs[s].end(), office, number(2));
                r.bases[s][office] = std::move(cells[4]);
            } else if (kind == "load") {
                r.loads[number(1)] = {std::move(cells[3]), std::move(cells[4])};
            } else {
                throw Error(path + ", row " + std::to_string(row) + ": \"" + kind +
                            "\" is not a kind of row of this file");
            }
        },
        Table::MapCells::Take);
    return r;
}

// `at`: the moment of this sync, as the device writes a date and time.
Table recordTable(const Record& r, const std::string& at) {
    const std::size_t count =
        2 + r.pairs[0].size() + r.pairs[1].size() + r.loads.size(); // the header, the sync
    Table t(static_cast<int>(kRecordHeader.size()), static_cast<int>(count));
    int row = 0;
    auto add = [&](std::array<std::string, 5> cells) {
        for (std::size_t c = 0; c < cells.size(); ++c)
            if (!cells[c].empty())
                t.setCell(static_cast<int>(c), row, std::move(cells[c]));
        ++row;
    };
    add({kRecordHeader[0], kRecordHeader[1], kRecordHeader[2], kRecordHeader[3], kRecordHeader[4]});
    add({"sync", std::to_string(r.salesman), std::to_string(r.syncNo), at, ""});
    for (Catalogue which : {Catalogue::Articles, Catalogue::Customers}) {
        const std::size_t s = slot(which);
        for (const auto& [office, device] : r.pairs[s]) {
            auto base = r.bases[s].find(office);
            add({which == Catalogue::Articles ? "article" : "customer", std::to_string(office),
                 std::to_string(device), "", base == r.bases[s].end() ? "" : base->second});
        }
    }
    for (const auto& [id, outcome] : r.loads)
        add({"load", std::to_string(id), "", outcome.at, outcome.refusal});
    return t;
}

// The field's cell as the office would write it, so that "1.50" and "1.5" are one price.
std::string canonical(const std::string& cell, FieldKind kind) {
    auto v = cellValue(cell, kind);
    return v ? cellText(*v, kind) : cell;
}

// ---- the office learns what the device applied ----

// The salesman's pairs of one catalogue as the office holds them, both ways (the office holds
// each office id and each device id once).
struct Pairs {
    std::unordered_map<std::int64_t, std::int64_t> byOffice, byDevice;

    void add(std::int64_t office, std::int64_t device) {
        byOffice[office] = device;
        byDevice[device] = office;
    }
    // Drops the pair of the office id and the pair of the device id.
    void drop(std::int64_t office, std::int64_t device) {
        if (auto it = byOffice.find(office); it != byOffice.end()) {
            byDevice.erase(it->second);
            byOffice.erase(it);
        }
        if (auto it = byDevice.find(device); it != byDevice.end()) {
            byOffice.erase(it->second);
            byDevice.erase(it);
        }
    }
};
using OfficePairs = std::array<Pairs, 2>; // [Catalogue]

OfficePairs officePairs(Connection& db, int salesman) {
    OfficePairs out;
    for (Catalogue which : {Catalogue::Articles, Catalogue::Customers}) {
        const auto rows = db.query(std::string("SELECT office_id, device_id FROM ") +
                                       mapTable(which) + " WHERE salesman = $1",
                                   {salesmanValue(salesman)});
        Pairs& pairs = out[slot(which)];
        pairs.byOffice.reserve(rows.size());
        pairs.byDevice.reserve(rows.size());
        for (const Row& row : rows)
            pairs.add(intOf(row[0]), intOf(row[1]));
    }
    return out;
}

// `known` is what the office holds of the pairs, and is kept so.
void learn(Connection& db, int salesman, const Record& record, OfficePairs& known) {
    if (!record.present)
        return;
    const Value key = salesmanValue(salesman);
    for (Catalogue which : {Catalogue::Articles, Catalogue::Customers}) {
        const std::string table = mapTable(which);
        Pairs& pairs = known[slot(which)];
        // A first sync brings thousands of pairs the office lacks: they go in as one bulk insert,
        // not a statement each (one round trip each to a server).
        std::vector<Row> fresh;
        for (const auto& [office, device] : record.pairs[slot(which)]) {
            auto it = pairs.byOffice.find(office);
            if (it != pairs.byOffice.end() && it->second == device)
                continue;
            // The device's word wins: it holds the rows a sale may refer to.
            if (it != pairs.byOffice.end() || pairs.byDevice.count(device)) {
                db.execute("DELETE FROM " + table +
                               " WHERE salesman = $1 AND (office_id = $2 OR device_id = $3)",
                           {key, Value(office), Value(device)});
                pairs.drop(office, device);
            }
            fresh.push_back({key, Value(office), Value(device)});
        }
        db.insertRows(table, {"salesman", "office_id", "device_id"}, fresh);
        for (const Row& row : fresh)
            pairs.add(intOf(row[1]), intOf(row[2]));
    }
    std::set<std::int64_t> applied, refused;
    if (!record.loads.empty()) {
        for (const Row& row :
             db.query("SELECT id FROM loads WHERE salesman = $1 AND applied_at IS NOT NULL", {key}))
            applied.insert(intOf(row[0]));
        for (const Row& row :
             db.query("SELECT load_id FROM load_refusals WHERE salesman = $1", {key}))
            refused.insert(intOf(row[0]));
    }
    for (const auto& [id, outcome] : record.loads) {
        const auto when = parseDateTimeText(outcome.at);
        const std::string at = when ? isoDateTime(*when) : isoDateTime(Now());
        if (outcome.refusal.empty() && !applied.count(id))
            db.execute("UPDATE loads SET applied_at = $3 WHERE salesman = $1 AND id = $2",
                       {key, Value(id), Value(at)});
        else if (!outcome.refusal.empty() && !refused.count(id))
            db.insertRows("load_refusals", {"salesman", "load_id", "refused_at", "reason"},
                          {{key, Value(id), Value(at), Value(outcome.refusal)}});
    }
    const auto held = db.query("SELECT sync_no FROM device_syncs WHERE salesman = $1", {key});
    const Value now(isoDateTime(Now()));
    if (held.empty())
        db.insertRows("device_syncs", {"salesman", "sync_no", "synced_at"},
                      {{key, Value(record.syncNo), now}});
    else if (intOf(held[0][0]) < record.syncNo)
        db.execute("UPDATE device_syncs SET sync_no = $2, synced_at = $3 WHERE salesman = $1",
                   {key, Value(record.syncNo), now});
}

// ---- the change of the device ----

struct DeviceTable {
    Table& table;
    std::vector<int> fieldAt; // per office field
    int idAt, ownedAt;
    std::unordered_map<std::int64_t, int> rowOf; // device id -> row
    std::int64_t largest = 0;
};

DeviceTable deviceTable(Table& t, Catalogue which) {
    DeviceTable d{t, {}, FindColumn(t, cols::kId), FindColumn(t, deviceOwnedColumn(which)), {}, 0};
    for (const Field& f : officeFields(which)) {
        d.fieldAt.push_back(FindColumn(t, f.name));
        if (d.fieldAt.back() < 0)
            throw Error(columnMissing(f.name, deviceFile(which)));
    }
    d.rowOf.reserve(static_cast<std::size_t>(t.rowCount()));
    for (int r = 1; r < t.rowCount(); ++r) {
        const std::int64_t id = TextToInt(t.cell(d.idAt, r)); // the check found each whole
        d.rowOf[id] = r;
        d.largest = std::max(d.largest, id);
    }
    return d;
}

// The device's rows the office has no mapping for become office rows (the office's largest id +
// 1) of the device's values; customers go on the salesman's route. Returns how many.
int adopt(Connection& db, Transaction& transaction, Catalogue which, int salesman,
          DeviceTable& device, Record& record, Pairs& pairs) {
    std::vector<std::pair<std::int64_t, int>> fresh; // device id, row
    for (const auto& [id, row] : device.rowOf)
        if (!pairs.byDevice.count(id))
            fresh.emplace_back(id, row);
    if (fresh.empty())
        return 0;
    std::sort(fresh.begin(), fresh.end()); // in the device's order of ids
    transaction.lockCatalogue();
    const auto rows = db.query(std::string("SELECT MAX(id) FROM ") + officeTable(which));
    std::int64_t next = rows.empty() ? 1 : intOf(rows[0][0]) + 1;
    const std::vector<Field>& fields = officeFields(which);
    std::vector<Row> added, mapped, route;
    for (const auto& [deviceId, r] : fresh) {
        Row row{Value(next)};
        std::string base;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const std::string& cell = device.table.cell(device.fieldAt[f], r);
            auto v = cellValue(cell, fields[f].kind);
            // The check let the device's cell through; a value the office cannot hold is
            // taken as its empty form and goes back down so.
            row.push_back(v ? *v : emptyValue(fields[f].kind));
            base += codec::hex32(crc32(canonical(cell, fields[f].kind)));
        }
        added.push_back(std::move(row));
        mapped.push_back({salesmanValue(salesman), Value(next), Value(deviceId)});
        if (which == Catalogue::Customers)
            route.push_back({salesmanValue(salesman), Value(next)});
        record.bases[slot(which)][next] = base;
        pairs.add(next, deviceId);
        ++next;
    }
    db.insertRows(officeTable(which), officeColumns(which), added);
    db.insertRows(mapTable(which), {"salesman", "office_id", "device_id"}, mapped);
    db.insertRows("routes", {"salesman", "customer_id"}, route);
    return static_cast<int>(fresh.size());
}

// The office's rows of one catalogue as the device is to hold them: each office field's cell as
// the office writes it, and the digest of each (the record's base). Read at the start of the
// sync's transaction, while the device's files are: only adopting a device's rows changes them
// before they are used. All cells in one text.
struct OfficeRows {
    std::size_t fields = 0;
    std::vector<std::int64_t> ids;
    std::vector<std::size_t> ends; // per row and field: where its cell ends in `text`
    std::string text, bases;       // a row's base: 8 hex digits a field

    std::size_t size() const { return ids.size(); }
    std::string_view cell(std::size_t row, std::size_t field) const {
        const std::size_t i = row * fields + field;
        const std::size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(begin, ends[i] - begin);
    }
    std::string_view base(std::size_t row) const {
        return std::string_view(bases).substr(row * fields * 8, fields * 8);
    }
};

OfficeRows readOfficeRows(Connection& db, Catalogue which, int salesman) {
    const std::vector<Field>& fields = officeFields(which);
    OfficeRows out;
    out.fields = fields.size();
    // A catalogue repeats its prices: each one's text and its digest are made once.
    struct Money {
        std::string text, digest;
    };
    std::unordered_map<double, Money> moneyTexts;
    std::string made;
    std::string sql = "SELECT " + columnList(officeColumns(which)) + " FROM " + officeTable(which);
    Row params;
    if (which == Catalogue::Customers) {
        sql += " WHERE id IN (SELECT customer_id FROM routes WHERE salesman = $1)";
        params.push_back(salesmanValue(salesman));
    }
    // Scanned, not held: a row's storage serves the next.
    db.scan(sql + " ORDER BY id", params, [&](const Row& values) {
        out.ids.push_back(intOf(values[0]));
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const Value& v = values[f + 1];
            if (fields[f].kind == FieldKind::Number && std::holds_alternative<double>(v)) {
                const double price = std::get<double>(v);
                auto it = moneyTexts.find(price);
                if (it == moneyTexts.end()) {
                    std::string text = cellText(v, fields[f].kind);
                    std::string digest = codec::hex32(crc32(text));
                    it = moneyTexts.emplace(price, Money{std::move(text), std::move(digest)}).first;
                }
                out.text += it->second.text;
                out.bases += it->second.digest;
            } else {
                const bool text =
                    fields[f].kind == FieldKind::Text && std::holds_alternative<std::string>(v);
                if (!text)
                    made = cellText(v, fields[f].kind);
                const std::string& cell = text ? std::get<std::string>(v) : made;
                out.text += cell;
                out.bases += codec::hex32(crc32(cell));
            }
            out.ends.push_back(out.text.size());
        }
    });
    return out;
}

// Brings the device's rows to the office's: each office field set, a missing row added. The
// record gets the pairs and the bases of what the device now holds.
void applyCatalogue(const OfficeRows& office, Catalogue which, const Pairs& pairs,
                    DeviceTable& device, Record& record, int& added, int& changed,
                    std::vector<std::string>& overridden) {
    const std::vector<Field>& fields = officeFields(which);
    const std::size_t s = slot(which);
    const std::string ownedZero = which == Catalogue::Articles ? stockText(0) : moneyText(0);
    // The office's rows come in the order of their ids: the record's pair of each is looked for
    // from where the last one was.
    auto& recordPairs = record.pairs[s];
    auto pairAt = recordPairs.begin();
    auto setPair = [&](std::int64_t officeId, std::int64_t deviceId) {
        while (pairAt != recordPairs.end() && pairAt->first < officeId)
            ++pairAt;
        if (pairAt != recordPairs.end() && pairAt->first == officeId)
            pairAt->second = deviceId;
        else
            pairAt = recordPairs.emplace_hint(pairAt, officeId, deviceId);
    };
    for (std::size_t i = 0; i < office.size(); ++i) {
        const std::int64_t officeId = office.ids[i];
        const std::string_view base = office.base(i);
        auto mapped = pairs.byOffice.find(officeId);
        auto row =
            mapped == pairs.byOffice.end() ? device.rowOf.end() : device.rowOf.find(mapped->second);
        if (row == device.rowOf.end()) {
            // New to the device, or removed there: it gets the device's next id.
            const std::int64_t id = ++device.largest;
            const int r = device.table.appendRow();
            device.table.setCell(device.idAt, r, std::to_string(id));
            if (device.ownedAt >= 0)
                device.table.setCell(device.ownedAt, r, ownedZero);
            for (std::size_t f = 0; f < fields.size(); ++f)
                device.table.setCell(device.fieldAt[f], r, std::string(office.cell(i, f)));
            device.rowOf[id] = r;
            setPair(officeId, id);
            record.bases[s][officeId] = base;
            ++added;
            continue;
        }
        std::string& heldBase = record.bases[s][officeId]; // empty when none
        bool rowChanged = false;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const std::string_view cell = office.cell(i, f);
            const std::string& held = device.table.cell(device.fieldAt[f], row->second);
            if (held == cell)
                continue; // the common case, without converting the cell
            const std::string mine = canonical(held, fields[f].kind);
            if (mine == cell)
                continue; // the same value, perhaps written otherwise: left as it is
            // Edited on the device since the last sync: its value differs from what it got.
            const bool edited = heldBase.size() == fields.size() * 8 &&
                                heldBase.compare(f * 8, 8, codec::hex32(crc32(mine))) != 0;
            if (edited)
                overridden.push_back(
                    std::string(deviceFile(which)) + " id " + std::to_string(row->first) +
                    " (office id " + std::to_string(officeId) + ") " + fields[f].name + ": \"" +
                    held + "\" on the device, \"" + std::string(cell) + "\" from the office");
            device.table.setCell(device.fieldAt[f], row->second, std::string(cell));
            rowChanged = true;
        }
        setPair(officeId, row->first);
        heldBase = base;
        if (rowChanged)
            ++changed;
    }
}

struct LoadLine {
    std::int64_t article;
    double quantity;
};

// Each load the device has not applied, in id order: all its lines added to the stock, or the
// whole load refused when an article would go below 0 or is not on the device.
void applyLoads(Connection& db, int salesman, const std::map<std::int64_t, std::int64_t>& map,
                DeviceTable& articles, Record& record, SyncResult& result) {
    std::map<std::int64_t, std::vector<LoadLine>> pending;
    for (const Row& row : db.query("SELECT l.id, i.article_id, i.quantity FROM loads l "
                                   "JOIN load_lines i ON i.salesman = l.salesman AND "
                                   "i.load_id = l.id WHERE l.salesman = $1 ORDER BY l.id, i.line",
                                   {salesmanValue(salesman)})) {
        const std::int64_t id = intOf(row[0]);
        if (record.loads.count(id))
            continue;
        const double q = std::holds_alternative<double>(row[2])
                             ? std::get<double>(row[2])
                             : static_cast<double>(intOf(row[2]));
        pending[id].push_back({intOf(row[1]), q});
    }
    const std::string now = DateTimeToText(Now());
    const int qntAt = articles.ownedAt;
    for (const auto& [id, lines] : pending) {
        std::map<int, double> stock; // row -> new stock
        std::string refusal;
        for (const LoadLine& line : lines) {
            auto device = map.find(line.article);
            auto row =
                device == map.end() ? articles.rowOf.end() : articles.rowOf.find(device->second);
            if (row == articles.rowOf.end()) {
                refusal =
                    "office article " + std::to_string(line.article) + " is not on the device";
                break;
            }
            auto it = stock.find(row->second);
            if (it == stock.end())
                it =
                    stock
                        .emplace(row->second, TextToNumber(articles.table.cell(qntAt, row->second)))
                        .first;
            it->second += line.quantity;
            if (it->second < -1e-9) {
                refusal = "office article " + std::to_string(line.article) + " (device id " +
                          std::to_string(row->first) + ") would go to " +
                          NumberToText(-1, it->second) + " in the van";
                break;
            }
        }
        record.loads[id] = {now, refusal};
        if (!refusal.empty()) {
            result.refused.push_back("load " + std::to_string(id) + " refused: " + refusal);
            continue;
        }
        for (const auto& [row, value] : stock)
            articles.table.setCell(qntAt, row, stockText(std::max(0.0, value)));
        result.loads.push_back("load " + std::to_string(id) +
                               " applied: " + std::to_string(lines.size()) + " line(s)");
    }
}

// Taken inside a write transaction, whose lock keeps every other connection's commit out: two
// that differ tell of such a commit between them (never of this connection's own).
std::int64_t sqliteDataVersion(Connection& db) {
    const auto rows = db.query("PRAGMA data_version");
    return rows.empty() ? -1 : intOf(rows[0][0]);
}

class SyncLock {
public:
    SyncLock(Connection& db, int salesman) : db_(db), salesman_(salesman) {
        if (!tryLockSync(db, salesman))
            throw Error("salesman " + std::to_string(salesman) +
                        ": sync already running (another sync of this salesman holds the office "
                        "database); nothing was done");
    }
    ~SyncLock() { unlockSync(db_, salesman_); }
    SyncLock(const SyncLock&) = delete;
    SyncLock& operator=(const SyncLock&) = delete;

private:
    Connection& db_;
    int salesman_;
};

} // namespace

SyncResult sync(const std::string& dataDir, const std::string& salesmanText,
                const std::string& target) {
    const int salesman = parseSalesman(salesmanText);
    checkTarget(target);
    if (!isPostgresTarget(target) && !platform::fileExists(target))
        throw Error(detail::cannotOpen(
            target, "no such file (the office makes it with its first routesales-data office "
                    "import; on the device check Database in [Office] of routesales.ini)"));
    auto db = connect(target, false);
    upgradeSchema(*db);
    SyncLock syncLock(*db, salesman);
    // Held to the end: no sale falls between what was read and what is written.
    DirectoryLock lock(dataDir);
    SyncResult result;
    // The device's files are read and checked on a thread of their own while the office's side,
    // then the device's record, are read here.
    std::map<std::string, Table> tables;
    DeviceData data;
    Record record;
    std::future<void> deviceRead = startWork([&] { data = readDataDirectory(dataDir, tables); });
    // Declared before the work handed to a thread below, which ends before they are rolled back.
    Transaction transaction(*db);
    std::optional<Transaction> learning; // what the office learns of this sync
    std::string learnFailure;

    transaction.lockCollect(salesman);
    OfficePairs pairs = officePairs(*db, salesman);
    const std::int64_t dataVersion = // SQLite: as the first transaction saw it
        db->engine() == Engine::PostgreSQL ? 0 : sqliteDataVersion(*db);
    std::array<OfficeRows, 2> officeRows; // [Catalogue]
    for (Catalogue which : {Catalogue::Articles, Catalogue::Customers})
        officeRows[slot(which)] = readOfficeRows(*db, which, salesman);
    record = readRecord(dataDir);
    deviceRead.get();

    // A record without its sync row (a restore of a backup older than the first sync) names no
    // salesman: the count of syncs below tells it.
    if (record.present && record.salesman != 0 && record.salesman != salesman)
        throw Error(dataDir + ": the data directory was synced as salesman " +
                    std::to_string(record.salesman) + ", not " + std::to_string(salesman) +
                    "; nothing was done");
    const auto held = db->query("SELECT sync_no FROM device_syncs WHERE salesman = $1",
                                {salesmanValue(salesman)});
    if (!held.empty() && intOf(held[0][0]) > record.syncNo)
        throw Error(dataDir + ": the data directory has applied " + std::to_string(record.syncNo) +
                    " sync(s), the office knows of " + std::to_string(intOf(held[0][0])) +
                    " for salesman " + std::to_string(salesman) +
                    ": it is older than its last sync (restored from a backup?); nothing was "
                    "stored or applied");
    DeviceTable articles = deviceTable(tables.at(files::kArticles), Catalogue::Articles);
    DeviceTable customers = deviceTable(tables.at(files::kCustomers), Catalogue::Customers);
    learn(*db, salesman, record, pairs);
    result.upload = storeRows(*db, salesman, data, Now());
    if (!result.upload.conflicts.empty())
        return result; // rolled back
    Pairs& articlePairs = pairs[slot(Catalogue::Articles)];
    Pairs& customerPairs = pairs[slot(Catalogue::Customers)];
    result.adoptedArticles =
        adopt(*db, transaction, Catalogue::Articles, salesman, articles, record, articlePairs);
    result.adoptedCustomers =
        adopt(*db, transaction, Catalogue::Customers, salesman, customers, record, customerPairs);
    // Adopted rows are the office's now: its rows are read again with them.
    if (result.adoptedArticles > 0)
        officeRows[slot(Catalogue::Articles)] = readOfficeRows(*db, Catalogue::Articles, salesman);
    if (result.adoptedCustomers > 0)
        officeRows[slot(Catalogue::Customers)] =
            readOfficeRows(*db, Catalogue::Customers, salesman);
    applyCatalogue(officeRows[slot(Catalogue::Articles)], Catalogue::Articles, articlePairs,
                   articles, record, result.articlesAdded, result.articlesChanged,
                   result.overridden);
    applyCatalogue(officeRows[slot(Catalogue::Customers)], Catalogue::Customers, customerPairs,
                   customers, record, result.customersAdded, result.customersChanged,
                   result.overridden);
    // Loads go by the pairs the device holds now, new articles included.
    applyLoads(*db, salesman, record.pairs[slot(Catalogue::Articles)], articles, record, result);

    record.present = true;
    record.salesman = salesman;
    result.syncNo = static_cast<int>(++record.syncNo);
    const std::string at = DateTimeToText(Now());
    const bool articlesOut =
        result.articlesAdded + result.articlesChanged > 0 || !result.loads.empty();
    const bool customersOut = result.customersAdded + result.customersChanged > 0;

    // On a thread of its own: the commit, which waits for the disk, then the second transaction,
    // what the office learns of this sync. It learns it again from the device's record at the
    // next sync, so it need not wait for the disk; it is made ready while the device's files
    // are made and written here, and committed only once they are. A commit that fails, or
    // bytes that cannot be made: nothing is written to the device.
    std::promise<void> commitEnded;
    std::future<void> committed = commitEnded.get_future();
    // Ends before what it uses is destroyed: everything it uses is declared above.
    std::future<void> background = startWork([&] {
        try {
            stepDone("committing");
            transaction.commit();
            commitEnded.set_value();
        } catch (...) {
            commitEnded.set_exception(std::current_exception());
            return;
        }
        stepDone("committed");
        try {
            learning.emplace(*db, Transaction::Kind::Unflushed);
            learning->lockCollect(salesman);
            // On PostgreSQL the sync lock has kept every other writer of the salesman's pairs out
            // since they were read; on SQLite nothing keeps another sync of the salesman out
            // between the two transactions: they are read anew when another connection has
            // committed since.
            if (db->engine() != Engine::PostgreSQL && sqliteDataVersion(*db) != dataVersion)
                pairs = officePairs(*db, salesman);
            learn(*db, salesman, record, pairs);
        } catch (const Error& e) {
            learning.reset();
            learnFailure = e.what();
        }
    });
    std::vector<FileWrite> writes;
    auto add = [&](Table& table, const char* name) {
        table.saveFlags = SaveFlags{};
        writes.push_back(
            {platform::fromPath(platform::toPath(dataDir) / name), serializeTable(table)});
    };
    if (articlesOut)
        add(articles.table, files::kArticles);
    if (customersOut)
        add(customers.table, files::kCustomers);
    Table recordFile = recordTable(record, at);
    add(recordFile, files::kOfficeRecord);
    committed.get();
    stepDone("office");
    writeFilesTogether(writes);
    background.get();
    stepDone("device");

    if (learning) {
        try {
            learning->commit();
            stepDone("learnt");
        } catch (const Error& e) {
            learnFailure = e.what();
        }
    }
    result.learnFailure = learnFailure;
    return result;
}

namespace testing {
void setSyncHook(std::function<void(const std::string&)> hook) {
    gSyncHook = std::move(hook);
}
} // namespace testing

} // namespace rs::office
