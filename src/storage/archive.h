#pragma once

// Moving old sales and payments out of the data directory into an archive directory of the
// same seven files, so that the files every sale rewrites stay small.

#include "base/datetime.h"

#include <string>
#include <vector>

namespace rs {

class Table;

// A calendar day, the first that stays in the data directory: only its date counts (read
// from "YYYY-MM-DD" by parseIsoDate).
using Day = DateTime;

// The archive of a data directory when none is given: "archive" beside it.
std::string archiveDirFor(const std::string& dataDir);

// The file that makes a folder an archive: written into it before its first rows, holding
// "DataDir=" and the full path of the data directory whose rows it takes. No other folder
// that holds table files is ever written into as an archive.
inline constexpr const char* kArchiveMarker = "archive.ini";

struct ArchiveResult {
    int sales = 0, saleItems = 0, payments = 0; // rows dated before the day moved out now
    // Rows a run cut off before it removed them from the data directory had written into the
    // archive already: they left the data directory now, whatever their date, and that run
    // is finished.
    int finished = 0;
    // Rows dated before the day that stay: the largest id of each file, a sale whose line
    // holds the largest line id, rows whose date is not "dd.mm.yyyy ..." of a calendar day.
    int kept = 0;
};

// Moves the sales dated before `before`, all their sale lines, and the payments dated before
// it from the data directory into the archive directory. The sale, the sale line and the
// payment with the largest id stay (with a kept sale its lines stay), so that new ids never
// repeat an archived one. The archive holds the seven files and kArchiveMarker: sales.xml,
// sale_items.xml and payments.xml get the moved rows appended after those they hold;
// appusers.xml and company_data.xml are copied as they are; articles.xml and customers.xml
// too, with the archive's rows of ids that no longer exist kept at their end, so that
// archived rows keep their article and customer. Stock and debts are not touched.
// The archive directory is taken when it does not exist or holds no table file (the marker
// is written first), or when its marker names this data directory; any other folder is
// refused: one that holds table files without a marker (a data directory, a backup, an
// archive made before archives were marked), the data directory itself, an archive of
// another data directory. A data directory that holds a marker is refused too.
// Order: under both directories' locks (with a change cut off in either finished first)
// everything is read and checked, the archive's files are written together and flushed,
// then the data directory's three files are replaced together; a crash or failure at any
// point leaves each directory all as before or all as after. Rows the data directory holds
// that the archive holds already, with the same cells, are those of a run cut off between
// the two: they leave the data directory with the next run (`finished`), whatever its day.
// Throws DataInUse (nothing done), rs::Error naming the file when a file of either directory
// is missing, unreadable, not a table file, lacks a column this needs, or holds an id that is
// not a whole number; when the archive is refused as above, holds only some of the seven
// files, has other columns than the data directory's file, or holds a row of an id the data
// directory holds with other content; or when a write fails.
ArchiveResult archiveBefore(const std::string& dataDir, const Day& before,
                            const std::string& archiveDir);

namespace detail {

// sales.xml, sale_items.xml or payments.xml: the data directory's table, the archive's (none
// for a new archive), and the paths that messages name.
struct MovingTable {
    const Table& data;
    const Table* archived = nullptr;
    std::string dataPath, archivePath;
};

// Per row of a data table (row 0, the header, is neither): moved into the archive now, or
// held by the archive already from a run cut off before it removed the row.
struct RowChoice {
    std::vector<bool> moved, held;
};

struct ArchiveRows {
    RowChoice sales, items, payments;
    ArchiveResult result;
};

// The rows archiveBefore takes out of the data directory, as it documents; nothing is read or
// written. Throws rs::Error naming the file for a missing column, an id that is not a whole
// number, an archive table with other columns, or an id the archive holds with other content.
ArchiveRows selectArchiveRows(const MovingTable& sales, const MovingTable& items,
                              const MovingTable& payments, const Day& before);

} // namespace detail

} // namespace rs
