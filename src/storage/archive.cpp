#include "storage/archive.h"

#include "base/conversions.h"
#include "base/datetime.h"
#include "base/error.h"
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

int dayKey(int year, int month, int day) {
    return year * 10000 + month * 100 + day;
}

bool digitsAt(const std::string& s, std::initializer_list<std::size_t> at) {
    for (std::size_t i : at)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

int number(const std::string& s, std::size_t from, std::size_t n) {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

// The day of a "dd.mm.yyyy HH:nn:ss" cell as yyyymmdd; nullopt when it does not start so.
std::optional<int> cellDay(const std::string& cell) {
    if (cell.size() < 10 || cell[2] != '.' || cell[5] != '.' ||
        !digitsAt(cell, {0, 1, 3, 4, 6, 7, 8, 9}) || (cell.size() > 10 && cell[10] != ' '))
        return std::nullopt;
    return dayKey(number(cell, 6, 4), number(cell, 3, 2), number(cell, 0, 2));
}

std::string inDir(const std::string& dir, const std::string& name) {
    return platform::fromPath(platform::toPath(dir) / platform::toPath(name));
}

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw Error("'" + path + "': " + why + "; nothing was archived");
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

// The rows of `data` that the archive holds already: those of a run cut off after it wrote
// the archive. A row of an id the archive holds with other cells refuses the archive; the
// largest id stays, as in every run.
std::vector<bool> heldAlready(const std::optional<Table>& archived, const Table& data,
                              const std::vector<int>& ids, const std::string& dataPath,
                              const std::string& archivePath) {
    std::vector<bool> held(static_cast<std::size_t>(data.rowCount()), false);
    if (!archived)
        return held;
    if (!sameHeader(*archived, data))
        refuse(archivePath, "its columns are not those of '" + dataPath + "'");
    const std::vector<int> archivedIds = idsOf(*archived, archivePath);
    std::unordered_map<int, int> rowOfId;
    rowOfId.reserve(archivedIds.size());
    for (std::size_t r = 1; r < archivedIds.size(); ++r)
        rowOfId.emplace(archivedIds[r], static_cast<int>(r));
    const int top = largest(ids);
    for (int r = 1; r < data.rowCount(); ++r) {
        const auto i = static_cast<std::size_t>(r);
        const auto it = rowOfId.find(ids[i]);
        if (it == rowOfId.end())
            continue;
        if (archived->rowCells(it->second) != data.rowCells(r))
            refuse(archivePath, "it holds id " + std::to_string(ids[i]) +
                                    " already, with other content than '" + dataPath + "' row " +
                                    std::to_string(r));
        held[i] = ids[i] != top;
    }
    return held;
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

std::vector<bool> none(const Table& t) {
    return std::vector<bool>(static_cast<std::size_t>(t.rowCount()), false);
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
        throw Error("'" + archiveDir + "' is not a directory; nothing was archived");
    if (fs::equivalent(archive, platform::toPath(dataDir), ec))
        refuse(archiveDir, "it is the data directory itself");
    const std::string marker = inDir(archiveDir, kArchiveMarker);
    if (isThere(platform::toPath(marker))) {
        const std::string named = markedDataDir(marker);
        if (!fs::equivalent(platform::toPath(named), platform::toPath(dataDir), ec))
            refuse(archiveDir, "it is the archive of '" + named + "', not of '" + dataDir +
                                   "' (when that data directory was moved, write its new path "
                                   "after \"DataDir=\" in '" +
                                   marker + "')");
        return ArchiveFolder::Ours;
    }
    const std::string record =
        platform::fromPath(platform::toPath(detail::commitRecordPath(archiveDir)).filename());
    for (fs::directory_iterator it(archive, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::fromPath(it->path().filename());
        if (detail::isTableFileName(name) || name == record)
            throw Error("'" + archiveDir + "': it holds " + name + " but no " + kArchiveMarker +
                        ", so it is a data directory, a backup or an archive made before "
                        "archives were marked, and is never written into; nothing was archived. "
                        "Give another archive directory; only if this one is an archive of '" +
                        dataDir + "' made earlier, write the line \"DataDir=" + dataDir +
                        "\" into '" + marker + "' and run again.");
    }
    if (ec)
        throw Error("'" + archiveDir + "': cannot list the directory: " + ec.message() +
                    "; nothing was archived");
    return ArchiveFolder::New;
}

} // namespace

bool parseDay(const std::string& text, Day& day) {
    const auto d = parseIsoDate(text);
    if (!d || d->year < 1000)
        return false;
    day = *d;
    return true;
}

std::string archiveDirFor(const std::string& dataDir) {
    return platform::fromPath(platform::toPath(absoluteDirectory(dataDir)).parent_path() /
                              "archive");
}

ArchiveResult archiveBefore(const std::string& dataDirGiven, const Day& before,
                            const std::string& archiveDirGiven) {
    const std::string dataDir = absoluteDirectory(dataDirGiven);
    const std::string archiveDir = absoluteDirectory(archiveDirGiven);
    const int limit = dayKey(before.year, before.month, before.day);
    ArchiveResult result;

    std::error_code ec;
    if (!fs::is_directory(platform::toPath(dataDir), ec))
        throw Error("'" + dataDir + "' is not a directory; nothing was archived");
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
    auto archived = [&](const char* name) {
        return existing ? std::optional<Table>(loadArchived(inDir(archiveDir, name)))
                        : std::nullopt;
    };

    const std::string salesPath = inDir(dataDir, files::kSales);
    const std::string itemsPath = inDir(dataDir, files::kSaleItems);
    const std::string paymentsPath = inDir(dataDir, files::kPayments);
    Table sales = loadData(salesPath), items = loadData(itemsPath),
          payments = loadData(paymentsPath);
    const std::vector<int> saleIds = idsOf(sales, salesPath), itemIds = idsOf(items, itemsPath),
                           paymentIds = idsOf(payments, paymentsPath);

    // Rows of a run cut off between its two writes leave with this one.
    std::optional<Table> archivedSales = archived(files::kSales),
                         archivedItems = archived(files::kSaleItems),
                         archivedPayments = archived(files::kPayments);
    const std::vector<bool> heldSales = heldAlready(archivedSales, sales, saleIds, salesPath,
                                                    inDir(archiveDir, files::kSales)),
                            heldItems = heldAlready(archivedItems, items, itemIds, itemsPath,
                                                    inDir(archiveDir, files::kSaleItems)),
                            heldPayments =
                                heldAlready(archivedPayments, payments, paymentIds, paymentsPath,
                                            inDir(archiveDir, files::kPayments));

    // Dated rows before the day move, except the largest id of the file.
    auto datedBefore = [&](const Table& t, const std::vector<int>& ids,
                           const std::vector<bool>& held, const char* dateCol,
                           const std::string& path) {
        const int c = column(t, dateCol, path);
        const int top = largest(ids);
        std::vector<bool> moved = none(t);
        for (int r = 1; r < t.rowCount(); ++r) {
            const auto i = static_cast<std::size_t>(r);
            if (held[i])
                continue;
            const auto day = cellDay(t.cell(c, r));
            const bool old = !day || *day < limit;
            moved[i] = day && *day < limit && ids[i] != top;
            if (old && !moved[i])
                ++result.kept;
        }
        return moved;
    };
    std::vector<bool> movedSales =
        datedBefore(sales, saleIds, heldSales, cols::kSaleDate, salesPath);
    const std::vector<bool> movedPayments =
        datedBefore(payments, paymentIds, heldPayments, cols::kPaymentDate, paymentsPath);

    // A sale's lines go with it; the sale of the largest line id stays, lines and all.
    const int saleCol = column(items, cols::kSaleId, itemsPath);
    const int topItem = largest(itemIds);
    std::unordered_set<int> goingSales;
    for (int r = 1; r < sales.rowCount(); ++r)
        if (movedSales[static_cast<std::size_t>(r)])
            goingSales.insert(saleIds[static_cast<std::size_t>(r)]);
    for (int r = 1; r < items.rowCount(); ++r) {
        const auto sale = tryTextToInt(items.cell(saleCol, r));
        if (itemIds[static_cast<std::size_t>(r)] == topItem && sale && goingSales.erase(*sale))
            for (int s = 1; s < sales.rowCount(); ++s)
                if (saleIds[static_cast<std::size_t>(s)] == *sale) {
                    movedSales[static_cast<std::size_t>(s)] = false;
                    ++result.kept;
                }
    }
    std::vector<bool> movedItems = none(items);
    for (int r = 1; r < items.rowCount(); ++r) {
        const auto sale = tryTextToInt(items.cell(saleCol, r));
        movedItems[static_cast<std::size_t>(r)] =
            !heldItems[static_cast<std::size_t>(r)] && sale && goingSales.contains(*sale);
    }
    auto count = [](const std::vector<bool>& v) {
        return static_cast<int>(std::count(v.begin(), v.end(), true));
    };
    result.sales = count(movedSales);
    result.saleItems = count(movedItems);
    result.payments = count(movedPayments);
    result.finished = count(heldSales) + count(heldItems) + count(heldPayments);
    const bool moving = result.sales + result.saleItems + result.payments > 0;
    if (!moving && result.finished == 0)
        return result;

    if (moving) {
        const bool created = createDirectoriesDurably(archiveDir, ec);
        if (ec)
            throw Error("'" + archiveDir + "': cannot create the directory: " + ec.message());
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
                if (name == files::kSales)
                    toArchive.push_back(
                        {target,
                         serializeTable(appendMoved(std::move(archivedSales), sales, movedSales))});
                else if (name == files::kSaleItems)
                    toArchive.push_back(
                        {target,
                         serializeTable(appendMoved(std::move(archivedItems), items, movedItems))});
                else if (name == files::kPayments)
                    toArchive.push_back(
                        {target, serializeTable(appendMoved(std::move(archivedPayments), payments,
                                                            movedPayments))});
                else if (name == files::kArticles || name == files::kCustomers)
                    toArchive.push_back({target, withArchivedRows(source, archived(name.c_str()))});
                else {
                    loadData(source); // a table file, or the archive is not written
                    toArchive.push_back({target, bytesOf(source)});
                }
            }
            writeFilesTogether(toArchive);
        } catch (...) {
            // A folder that was no archive before stays none: empty again, or gone.
            if (marked)
                fs::remove(platform::toPath(marker), ec);
            if (created)
                fs::remove(archive, ec);
            throw;
        }
    }

    // The archive holds the rows, flushed: now they leave the data directory, as one change.
    auto dropMoved = [](Table& t, const std::vector<bool>& moved, const std::vector<bool>& held) {
        t.removeRows([&](int r) {
            return moved[static_cast<std::size_t>(r)] || held[static_cast<std::size_t>(r)];
        });
    };
    dropMoved(sales, movedSales, heldSales);
    dropMoved(items, movedItems, heldItems);
    dropMoved(payments, movedPayments, heldPayments);
    std::vector<FileWrite> writes;
    writes.reserve(3);
    writes.push_back(tableWrite(sales, salesPath));
    writes.push_back(tableWrite(items, itemsPath));
    writes.push_back(tableWrite(payments, paymentsPath));
    writeFilesTogether(writes);
    return result;
}

} // namespace rs
