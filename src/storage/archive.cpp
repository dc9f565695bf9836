#include "storage/archive.h"

#include "base/conversions.h"
#include "base/datetime.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "storage/commit.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/limits.h"
#include "storage/table.h"
#include "storage/tablefile.h"
#include "storage/tables.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rs {

namespace {

namespace fs = std::filesystem;

std::string inDir(const std::string& dir, const std::string& name) {
    return platform::fromPath(platform::toPath(dir) / platform::toPath(name));
}

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw Error(quotedPath(path) + ": " + why + "; nothing was archived");
}

int column(const Table& t, const char* name, const std::string& path) {
    const int c = FindColumn(t, name);
    if (c < 0)
        refuse(path, columnMissing(name, path));
    return c;
}

// The ids of the data rows; a cell that is not a whole number refuses the file.
std::vector<int> idsOf(const Table& t, const std::string& path) {
    const int c = column(t, cols::kId, path);
    std::vector<int> ids;
    ids.reserve(static_cast<std::size_t>(t.rowCount()));
    ids.push_back(0); // row 0, the header
    for (int r = 1; r < t.rowCount(); ++r) {
        const auto id = tryTextToInt(t.cell(c, r));
        if (!id)
            refuse(path, "row " + std::to_string(r) + ": the id \"" + t.cell(c, r) +
                             "\" is not a whole number");
        ids.push_back(*id);
    }
    return ids;
}

int largest(const std::vector<int>& ids) {
    int best = 0;
    for (std::size_t r = 1; r < ids.size(); ++r)
        best = std::max(best, ids[r]);
    return best;
}

// A data directory's table file, as every load reads it.
Table loadData(const std::string& path) {
    Table t;
    try {
        LoadTable(t, path);
    } catch (const Error& e) {
        refuse(path, e.what());
    }
    return t;
}

// An archive's table file: a regular file of ours, never followed through a link.
Table loadArchived(const std::string& path) {
    Table t;
    try {
        parseTable(t, readFile(path, limits::kMaxTableFileBytes, Links::Refuse), path);
    } catch (const Error& e) {
        refuse(path, e.what());
    }
    return t;
}

std::string bytesOf(const std::string& path) {
    try {
        return readFile(dataFileTarget(path));
    } catch (const Error& e) {
        refuse(path, e.what());
    }
}

std::vector<bool> none(const Table& t) {
    return std::vector<bool>(static_cast<std::size_t>(t.rowCount()), false);
}

bool sameHeader(const Table& a, const Table& b) {
    return a.rowCount() > 0 && b.rowCount() > 0 && a.rowCells(0) == b.rowCells(0);
}

// Row r of `from` as a new last row of `to`, whose columns are those of `from`.
void appendRowOf(Table& to, const Table& from, int r) {
    const int row = to.appendRow();
    const auto& cells = from.rowCells(r);
    for (int c = 0; c < to.colCount(); ++c)
        to.setCell(c, row, cells[static_cast<std::size_t>(c)]);
}

// The archive's table with the moved rows of `data` appended.
Table appendMoved(std::optional<Table> archived, const Table& data,
                  const std::vector<bool>& moved) {
    if (!archived) {
        Table fresh = data;
        fresh.removeRows([&](int r) { return r >= 1 && !moved[static_cast<std::size_t>(r)]; });
        return fresh;
    }
    Table& out = *archived;
    for (int r = 1; r < data.rowCount(); ++r)
        if (moved[static_cast<std::size_t>(r)])
            appendRowOf(out, data, r);
    return std::move(out);
}

// The rows of the data table that the archive holds already: those of a run cut off after
// it wrote the archive. A row of an id the archive holds with other cells refuses the
// archive; the largest id stays, as in every run.
std::vector<bool> heldAlready(const detail::MovingTable& t, const std::vector<int>& ids) {
    std::vector<bool> held(static_cast<std::size_t>(t.data.rowCount()), false);
    if (!t.archived)
        return held;
    if (!sameHeader(*t.archived, t.data))
        refuse(t.archivePath, "its columns are not those of " + quotedPath(t.dataPath));
    const std::vector<int> archivedIds = idsOf(*t.archived, t.archivePath);
    std::unordered_map<int, int> rowOfId;
    rowOfId.reserve(archivedIds.size());
    for (std::size_t r = 1; r < archivedIds.size(); ++r)
        rowOfId.emplace(archivedIds[r], static_cast<int>(r));
    const int top = largest(ids);
    for (int r = 1; r < t.data.rowCount(); ++r) {
        const auto i = static_cast<std::size_t>(r);
        const auto it = rowOfId.find(ids[i]);
        if (it == rowOfId.end())
            continue;
        if (t.archived->rowCells(it->second) != t.data.rowCells(r))
            refuse(t.archivePath, "it holds id " + std::to_string(ids[i]) +
                                      " already, with other content than " +
                                      quotedPath(t.dataPath) + " row " + std::to_string(r));
        held[i] = ids[i] != top;
    }
    return held;
}

// The rows not held already whose day is before `limit`, except the largest id of the file;
// rows dated before it that stay, and rows of no date, count as kept.
std::vector<bool> datedBefore(const detail::MovingTable& t, const std::vector<int>& ids,
                              const std::vector<bool>& held, const char* dateCol,
                              const DateTime& limit, int& kept) {
    const int c = column(t.data, dateCol, t.dataPath);
    const int top = largest(ids);
    std::vector<bool> moved = none(t.data);
    for (int r = 1; r < t.data.rowCount(); ++r) {
        const auto i = static_cast<std::size_t>(r);
        if (held[i])
            continue;
        // The day alone: a time written with another regional separator still dates the row.
        const auto day = parseDateTimeText(t.data.cell(c, r), DateTimeReading::DayOnly);
        const bool old = !day || *day < limit;
        moved[i] = day && *day < limit && ids[i] != top;
        if (old && !moved[i])
            ++kept;
    }
    return moved;
}

// articles.xml or customers.xml for the archive: the data directory's bytes, or with the
// archive's rows of ids the data directory no longer has appended, so that archived sales
// keep their article and customer.
std::string withArchivedRows(const std::string& dataPath, std::optional<Table> archived) {
    const Table data = loadData(dataPath);
    if (!archived || !sameHeader(*archived, data))
        return bytesOf(dataPath);
    const std::vector<int> ids = idsOf(data, dataPath);
    const std::unordered_set<int> present(ids.begin() + 1, ids.end());
    Table merged = data;
    const int idCol = FindColumn(*archived, cols::kId);
    bool added = false;
    for (int r = 1; r < archived->rowCount(); ++r) {
        const auto id = tryTextToInt(archived->cell(idCol, r));
        if (!id || present.contains(*id))
            continue;
        appendRowOf(merged, *archived, r);
        added = true;
    }
    return added ? serializeTable(merged) : bytesOf(dataPath);
}

bool isThere(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

std::string markerText(const std::string& dataDir) {
    return "; routesales-data archive: old sales and payments of the data directory below\r\n"
           "[Archive]\r\nDataDir=" +
           dataDir + "\r\n";
}

// The data directory the marker names: its one "DataDir=" line, a full path. Read by hand
// rather than by inih, whose line limit is shorter than a path may be.
std::string markedDataDir(const std::string& markerPath) {
    std::string text;
    try {
        text = readFile(markerPath, 64 * 1024, Links::Refuse);
    } catch (const Error& e) {
        refuse(markerPath, e.what());
    }
    constexpr std::string_view kKey = "datadir=";
    std::string named;
    int lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (text::equalsIgnoreCase(line.substr(0, kKey.size()), kKey)) {
            named = line.substr(kKey.size());
            ++lines;
        }
        at = end + 1;
    }
    bool full = false;
    try {
        full = lines == 1 && named.find('\0') == std::string::npos &&
               platform::toPath(named).is_absolute();
    } catch (const std::exception&) {
        full = false; // not a path this system can spell
    }
    if (!full)
        refuse(markerPath, "it does not name the data directory as one line \"DataDir=FULL PATH\"");
    return named;
}

enum class ArchiveFolder { New, Ours };

// Whether the folder may take the data directory's rows: a new folder (absent, or holding no
// table file), or an archive whose marker names this data directory. Anything else refuses,
// before a file of the folder is touched.
ArchiveFolder archiveFolder(const std::string& archiveDir, const std::string& dataDir) {
    const fs::path archive = platform::toPath(archiveDir);
    std::error_code ec;
    const fs::file_status st = fs::status(archive, ec);
    if (st.type() == fs::file_type::not_found)
        return ArchiveFolder::New;
    if (!fs::is_directory(st))
        throw Error(quotedPath(archiveDir) + " is not a directory; nothing was archived");
    if (fs::equivalent(archive, platform::toPath(dataDir), ec))
        refuse(archiveDir, "it is the data directory itself");
    const std::string marker = inDir(archiveDir, kArchiveMarker);
    if (isThere(platform::toPath(marker))) {
        const std::string named = markedDataDir(marker);
        if (!fs::equivalent(platform::toPath(named), platform::toPath(dataDir), ec))
            refuse(archiveDir, "it is the archive of " + quotedPath(named) + ", not of " +
                                   quotedPath(dataDir) +
                                   " (when that data directory was moved, write its new path "
                                   "after \"DataDir=\" in " +
                                   quotedPath(marker) + ")");
        return ArchiveFolder::Ours;
    }
    const std::string record =
        platform::fromPath(platform::toPath(detail::commitRecordPath(archiveDir)).filename());
    for (fs::directory_iterator it(archive, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::fromPath(it->path().filename());
        if (detail::isTableFileName(name) || name == record)
            throw Error(quotedPath(archiveDir) + ": it holds " + name + " but no " +
                        kArchiveMarker +
                        ", so it is a data directory, a backup or an archive made before "
                        "archives were marked, and is never written into; nothing was archived. "
                        "Give another archive directory; only if this one is an archive of " +
                        quotedPath(dataDir) + " made earlier, write the line \"DataDir=" + dataDir +
                        "\" into " + quotedPath(marker) + " and run again.");
    }
    if (ec)
        throw Error(quotedPath(archiveDir) + ": cannot list the directory: " + ec.message() +
                    "; nothing was archived");
    return ArchiveFolder::New;
}

// The three files whose rows move, as read under the locks.
struct Moving {
    std::string path, archivePath;
    Table data;
    std::optional<Table> archived; // none for a new archive
    detail::MovingTable view() const {
        return {data, archived ? &*archived : nullptr, path, archivePath};
    }
};

// The archive's seven files written together: the moved rows appended to its own, the rest
// the data directory's. A folder that was no archive is marked before its first row and, when
// this fails, is no archive again: empty, or gone.
void writeArchive(const std::string& dataDir, const std::string& archiveDir, ArchiveFolder folder,
                  std::optional<DataHold>& archiveHold, bool existing, Moving& sales, Moving& items,
                  Moving& payments, const detail::ArchiveRows& rows) {
    const fs::path archive = platform::toPath(archiveDir);
    std::error_code ec;
    const bool created = createDirectoriesDurably(archiveDir, ec);
    if (ec)
        throw Error(quotedPath(archiveDir) + ": cannot create the directory: " + ec.message());
    const std::string marker = inDir(archiveDir, kArchiveMarker);
    bool marked = false;
    try {
        // Marked before its first row: a run cut off from here on finds its own archive.
        // Looked at again under its lock: another run may have taken it meanwhile.
        if (folder == ArchiveFolder::New) {
            archiveHold.emplace(archiveDir);
            if (archiveFolder(archiveDir, dataDir) != ArchiveFolder::New)
                refuse(archiveDir, "another run made it an archive meanwhile");
            writeFile(marker, markerText(dataDir));
            marked = true;
        }
        std::vector<FileWrite> toArchive;
        toArchive.reserve(files::all().size());
        for (const std::string& name : files::all()) {
            const std::string target = inDir(archiveDir, name), source = inDir(dataDir, name);
            const auto [moving, choice] =
                name == files::kSales       ? std::pair{&sales, &rows.sales}
                : name == files::kSaleItems ? std::pair{&items, &rows.items}
                : name == files::kPayments  ? std::pair{&payments, &rows.payments}
                                            : std::pair<Moving*, const detail::RowChoice*>{};
            if (moving)
                toArchive.push_back(
                    {target, serializeTable(appendMoved(std::move(moving->archived), moving->data,
                                                        choice->moved))});
            else if (name == files::kArticles || name == files::kCustomers)
                toArchive.push_back(
                    {target, withArchivedRows(source, existing ? std::optional<Table>(loadArchived(
                                                                     inDir(archiveDir, name)))
                                                               : std::nullopt)});
            else {
                loadData(source); // a table file, or the archive is not written
                toArchive.push_back({target, bytesOf(source)});
            }
        }
        writeFilesTogether(toArchive);
    } catch (...) {
        if (marked)
            fs::remove(platform::toPath(marker), ec);
        if (created)
            fs::remove(archive, ec);
        throw;
    }
}

// The moved and held rows leave the data directory's three files, as one change.
void removeFromData(Moving& sales, Moving& items, Moving& payments,
                    const detail::ArchiveRows& rows) {
    std::vector<FileWrite> writes;
    writes.reserve(3);
    for (auto [t, choice] : {std::pair{&sales, &rows.sales}, std::pair{&items, &rows.items},
                             std::pair{&payments, &rows.payments}}) {
        // Named again: clang before 16 lets no lambda take a structured binding.
        const detail::RowChoice& chosen = *choice;
        t->data.removeRows([&chosen](int r) {
            const auto i = static_cast<std::size_t>(r);
            return chosen.moved[i] || chosen.held[i];
        });
        writes.push_back(tableWrite(t->data, t->path));
    }
    writeFilesTogether(writes);
}

} // namespace

namespace detail {

ArchiveRows selectArchiveRows(const MovingTable& sales, const MovingTable& items,
                              const MovingTable& payments, const Day& before) {
    const std::vector<int> saleIds = idsOf(sales.data, sales.dataPath),
                           itemIds = idsOf(items.data, items.dataPath),
                           paymentIds = idsOf(payments.data, payments.dataPath);
    ArchiveRows rows;
    // Rows of a run cut off between its two writes leave with this one.
    rows.sales.held = heldAlready(sales, saleIds);
    rows.items.held = heldAlready(items, itemIds);
    rows.payments.held = heldAlready(payments, paymentIds);

    // Dated rows before the day move, except the largest id of the file.
    const DateTime limit{before.year, before.month, before.day, 0, 0, 0};
    ArchiveResult& result = rows.result;
    rows.sales.moved =
        datedBefore(sales, saleIds, rows.sales.held, cols::kSaleDate, limit, result.kept);
    rows.payments.moved = datedBefore(payments, paymentIds, rows.payments.held, cols::kPaymentDate,
                                      limit, result.kept);

    // A sale's lines go with it; the sale of the largest line id stays, lines and all.
    const Table& lines = items.data;
    const int saleCol = column(lines, cols::kSaleId, items.dataPath);
    const int topItem = largest(itemIds);
    std::unordered_set<int> goingSales;
    for (int r = 1; r < sales.data.rowCount(); ++r)
        if (rows.sales.moved[static_cast<std::size_t>(r)])
            goingSales.insert(saleIds[static_cast<std::size_t>(r)]);
    for (int r = 1; r < lines.rowCount(); ++r) {
        const auto sale = tryTextToInt(lines.cell(saleCol, r));
        if (itemIds[static_cast<std::size_t>(r)] == topItem && sale && goingSales.erase(*sale))
            for (int s = 1; s < sales.data.rowCount(); ++s)
                if (saleIds[static_cast<std::size_t>(s)] == *sale) {
                    rows.sales.moved[static_cast<std::size_t>(s)] = false;
                    ++result.kept;
                }
    }
    rows.items.moved = none(lines);
    for (int r = 1; r < lines.rowCount(); ++r) {
        const auto sale = tryTextToInt(lines.cell(saleCol, r));
        rows.items.moved[static_cast<std::size_t>(r)] =
            !rows.items.held[static_cast<std::size_t>(r)] && sale && goingSales.contains(*sale);
    }
    auto count = [](const std::vector<bool>& v) {
        return static_cast<int>(std::count(v.begin(), v.end(), true));
    };
    result.sales = count(rows.sales.moved);
    result.saleItems = count(rows.items.moved);
    result.payments = count(rows.payments.moved);
    result.finished = count(rows.sales.held) + count(rows.items.held) + count(rows.payments.held);
    return rows;
}

} // namespace detail

std::string archiveDirFor(const std::string& dataDir) {
    return platform::fromPath(platform::toPath(absoluteDirectory(dataDir)).parent_path() /
                              "archive");
}

ArchiveResult archiveBefore(const std::string& dataDirGiven, const Day& before,
                            const std::string& archiveDirGiven) {
    const std::string dataDir = absoluteDirectory(dataDirGiven);
    const std::string archiveDir = absoluteDirectory(archiveDirGiven);

    std::error_code ec;
    if (!fs::is_directory(platform::toPath(dataDir), ec))
        throw Error(quotedPath(dataDir) + " is not a directory; nothing was archived");
    if (isThere(platform::toPath(inDir(dataDir, kArchiveMarker))))
        refuse(dataDir, std::string("it holds ") + kArchiveMarker +
                            ", so it is an archive, not a data directory");
    if (dataDir.find_first_of("\r\n") != std::string::npos)
        refuse(dataDir, "its path holds a line break, which the archive cannot name");
    // Held from the first read to the last write: no sale falls between.
    DataHold hold(dataDir);
    const ArchiveFolder folder = archiveFolder(archiveDir, dataDir);
    // Only an archive of ours is recovered: a change cut off in it is finished first.
    std::optional<DataHold> archiveHold;
    if (folder == ArchiveFolder::Ours)
        archiveHold.emplace(archiveDir);

    // The archive: all seven files or none (new, or cut off before its first change).
    const fs::path archive = platform::toPath(archiveDir);
    int present = 0;
    std::string lacking;
    for (const std::string& name : files::all()) {
        if (folder == ArchiveFolder::Ours && isThere(archive / platform::toPath(name)))
            ++present;
        else if (lacking.empty())
            lacking = name;
    }
    const bool existing = present == static_cast<int>(files::all().size());
    if (present > 0 && !existing)
        refuse(archiveDir, "it holds some of the seven data files but not " + lacking +
                               ", so it is no archive");

    auto read = [&](const char* name) {
        Moving m{inDir(dataDir, name), inDir(archiveDir, name), {}, std::nullopt};
        m.data = loadData(m.path);
        return m;
    };
    Moving sales = read(files::kSales), items = read(files::kSaleItems),
           payments = read(files::kPayments);
    if (existing)
        for (Moving* m : {&sales, &items, &payments})
            m->archived = loadArchived(m->archivePath);

    const detail::ArchiveRows rows =
        detail::selectArchiveRows(sales.view(), items.view(), payments.view(), before);
    const ArchiveResult& result = rows.result;
    const bool moving = result.sales + result.saleItems + result.payments > 0;
    if (!moving && result.finished == 0)
        return result;
    if (moving)
        writeArchive(dataDir, archiveDir, folder, archiveHold, existing, sales, items, payments,
                     rows);
    // The archive holds the rows, flushed: now they leave the data directory.
    removeFromData(sales, items, payments, rows);
    return result;
}

} // namespace rs
