#include "storage/backup.h"

#include "base/background.h"
#include "base/checksum.h"
#include "base/datetime.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/platform.h"
#include "storage/archive.h"
#include "storage/commit.h"
#include "storage/datacheck.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/limits.h"
#include "storage/table.h"
#include "storage/tablefast.h"
#include "storage/tablefile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace rs {

namespace {

namespace fs = std::filesystem;

fs::path pathOf(const std::string& utf8) {
    return platform::toPath(utf8);
}

std::string textOf(const fs::path& path) {
    return platform::fromPath(path);
}

// True for "YYYY-MM-DD" naming a calendar day.
bool isDayName(const std::string& name) {
    return parseIsoDate(name).has_value();
}

// The day folders of the backups' folder, oldest first; none when it cannot be listed.
std::vector<std::string> dayFolders(const std::string& backupsDir) {
    std::vector<std::string> days;
    std::error_code ec;
    for (fs::directory_iterator it(pathOf(backupsDir), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = textOf(it->path().filename());
        std::error_code st;
        if (it->symlink_status(st).type() == fs::file_type::directory && isDayName(name))
            days.push_back(name);
    }
    std::sort(days.begin(), days.end());
    return days;
}

struct DataFiles {
    std::vector<std::pair<std::string, std::string>> files; // name, the path to read
    std::vector<std::string> missing;
};

// A backup folder of ours cut off before it was renamed into place.
bool isLeftoverName(const std::string& name) {
    constexpr std::string_view kPartial = ".partial", kUndo = "before-restore-";
    if (!name.ends_with(kPartial))
        return false;
    std::string stem = name.substr(0, name.size() - kPartial.size());
    if (stem.starts_with(kUndo)) {
        stem.erase(0, kUndo.size());
        // A second undo folder in one second gets "-N".
        const std::size_t dash = stem.find('-', 17);
        if (dash != std::string::npos && dash + 1 < stem.size() &&
            std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(dash) + 1, stem.end(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            stem.erase(dash);
    }
    const bool timed =
        stem.size() == 17 && stem[10] == '-' &&
        std::all_of(stem.begin() + 11, stem.end(), [](char c) { return c >= '0' && c <= '9'; });
    return isDayName(stem.substr(0, 10)) && (stem.size() == 10 || timed);
}

// The bytes of a backup's table file, a regular file, never a link, that loads as a table:
// `check` gets its columns (its cells below row 0 may be left out). Throws rs::Error naming
// the file otherwise.
std::string readBackupTable(const std::string& path, Table& check) {
    try {
        std::string bytes = readFile(path, limits::kMaxTableFileBytes, Links::Refuse);
        // Only the columns are looked at: the quick reader checks the rest without keeping
        // it, the full parse runs for whatever it does not take.
        if (!detail::parseOwnFormHeader(check, bytes))
            parseTable(check, bytes, path);
        return bytes;
    } catch (const Error& e) {
        throw Error(quotedPath(path) + ": " + e.what() + "; nothing was restored");
    }
}

// A backup refused for the data file at `path` (as the data directory has it).
Error noBackup(const std::string& path, const std::string& why) {
    return Error(quotedPath(path) + ": " + why + "; no backup was taken");
}

// What a backup of the data takes: the seven files as they stand between two changes (the
// caller holds the data), and the office record when there is one; a missing file is an error
// when all are required, else listed as missing. A data file that is a link is taken only when
// it points into the data directory (as a save would write it). The error names the file as
// the data directory has it.
DataFiles listDataFiles(const std::string& dataDir, bool allRequired) {
    DataFiles out;
    auto take = [&](const std::string& name, const std::string& path) {
        try {
            out.files.emplace_back(name, dataFileTarget(path));
        } catch (const Error& e) {
            throw noBackup(path, e.what());
        }
    };
    for (const std::string& name : files::all()) {
        const std::string path = textOf(pathOf(dataDir) / pathOf(name));
        if (!platform::fileExists(path)) {
            if (allRequired)
                throw noBackup(path, "the data file is missing");
            out.missing.push_back(name);
            continue;
        }
        take(name, path);
    }
    // What the device applied of the office's changes goes with the data it applied them to.
    const std::string record = textOf(pathOf(dataDir) / pathOf(files::kOfficeRecord));
    if (platform::fileExists(record))
        take(files::kOfficeRecord, record);
    return out;
}

// Leftover folders of ours in the backups folder; the caller holds the data's lock, under
// which every backup of that data is written, so none of them is still being written.
void removeLeftovers(const fs::path& backupsDir) {
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(backupsDir, ec), end; !ec && it != end; it.increment(ec))
        if (it->symlink_status(ec).type() == fs::file_type::directory &&
            isLeftoverName(textOf(it->path().filename())))
            leftovers.push_back(it->path());
    for (const auto& p : leftovers)
        fs::remove_all(p, ec);
}

// Writes the files into a new folder: first under "<dest>.partial", then renamed, so the
// folder is whole or absent. Each file is read and written before the next is read, so one
// file's bytes are held at a time; with `linked`, each is given to the folder by
// linkOrCopyFile instead.
void writeBackupFolder(const std::string& dataDir, const DataFiles& data, const fs::path& dest,
                       bool linked = false) {
    std::error_code ec;
    if (fs::exists(dest, ec))
        throw Error(quotedPath(textOf(dest)) + " exists already; the backup was not taken");
    fs::path partial = dest;
    partial += ".partial";
    fs::remove_all(partial, ec);
    // The folder's own entry needs no flush of its own: the rename into place below is
    // flushed, and a partial folder is a leftover whether or not a crash keeps it.
    createDirectoriesDurably(textOf(partial.parent_path()), ec);
    if (!ec)
        fs::create_directory(partial, ec);
    if (ec)
        throw Error(quotedPath(textOf(partial)) + ": cannot create the folder: " + ec.message());
    try {
        std::vector<std::pair<std::string, std::string>> links;
        for (const auto& [name, from] : data.files) {
            const std::string to = textOf(partial / pathOf(name));
            if (linked) {
                links.emplace_back(from, to);
                continue;
            }
            std::string bytes;
            try {
                bytes = readFile(from);
            } catch (const Error& e) {
                throw noBackup(textOf(pathOf(dataDir) / pathOf(name)), e.what());
            }
            writeFile(to, bytes);
        }
        linkOrCopyFiles(links);
        // writeFile makes its own entry durable; a link's is made so here.
        if (linked)
            platform::syncDirectory(textOf(partial));
        fs::rename(partial, dest);
        // Durable before the caller goes on: a restore then replaces the data, whose undo copy
        // this is.
        platform::syncDirectory(textOf(dest.parent_path()));
    } catch (const fs::filesystem_error& e) {
        fs::remove_all(partial, ec);
        throw Error(quotedPath(textOf(dest)) + ": cannot create the backup: " + e.code().message());
    } catch (...) {
        fs::remove_all(partial, ec);
        throw;
    }
}

std::string twoDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

} // namespace

std::string backupsDirFor(const std::string& dataDir) {
    return textOf(pathOf(absoluteDirectory(dataDir)).parent_path() / "backups");
}

std::string backupDayName(const DateTime& day) {
    return std::to_string(day.year) + "-" + twoDigits(day.month) + "-" + twoDigits(day.day);
}

void backupDataFiles(const std::string& dataDir, const std::string& destDir) {
    const std::string data = absoluteDirectory(dataDir);
    // Held while the folder is written too, so that a leftover found under it is one.
    DataHold hold(data);
    removeLeftovers(pathOf(backupsDirFor(data)));
    writeBackupFolder(data, listDataFiles(data, true), pathOf(destDir));
}

std::string takeDailyBackup(const std::string& dataDirGiven, int keepDays) {
    const std::string dataDir = absoluteDirectory(dataDirGiven);
    const fs::path root = pathOf(backupsDirFor(dataDir));
    const DateTime today = Now();
    const fs::path dest = root / backupDayName(today);
    std::error_code ec;
    if (fs::exists(dest, ec))
        return {};
    backupDataFiles(dataDir, textOf(dest));
    pruneBackups(textOf(root), keepDays, today);
    return textOf(dest);
}

std::vector<std::string> pruneBackups(const std::string& backupsDir, int keep,
                                      const DateTime& today) {
    // Today's is the newest of the days up to today, so it is always among those kept.
    const std::string todayName = backupDayName(today);
    std::vector<std::string> days = dayFolders(backupsDir);
    days.erase(std::upper_bound(days.begin(), days.end(), todayName), days.end());
    const auto kept = static_cast<std::size_t>(std::max(keep, 1));
    std::vector<std::string> removed;
    if (days.size() > kept)
        removed.assign(days.begin(), days.end() - static_cast<std::ptrdiff_t>(kept));
    removeLeftovers(pathOf(backupsDir));
    std::error_code ec;
    for (const auto& name : removed) {
        fs::remove_all(pathOf(backupsDir) / pathOf(name), ec);
        if (ec)
            throw Error(quotedPath(textOf(pathOf(backupsDir) / pathOf(name))) +
                        ": cannot remove the old backup: " + ec.message());
    }
    return removed;
}

std::vector<std::string> backupsAfter(const std::string& backupsDir, const DateTime& today) {
    const std::string todayName = backupDayName(today);
    std::vector<std::string> days = dayFolders(backupsDir);
    days.erase(days.begin(), std::upper_bound(days.begin(), days.end(), todayName));
    return days;
}

RestoreResult restoreBackup(const std::string& backupDir, const std::string& dataDirGiven) {
    const std::string dataDir = absoluteDirectory(dataDirGiven);
    const fs::path from = pathOf(backupDir), data = pathOf(dataDir);
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        throw Error(quotedPath(backupDir) + " is not a folder; nothing was restored");
    if (fs::equivalent(from, data, ec))
        throw Error(quotedPath(backupDir) + " is the data directory itself; nothing was restored");
    // An archive holds old sales only, and a copy of data from the day it was written.
    if (fs::symlink_status(from / kArchiveMarker, ec).type() != fs::file_type::not_found)
        throw Error(quotedPath(backupDir) + " holds " + kArchiveMarker +
                    ", so it is an archive of old sales, not a backup; nothing was restored");

    // Only what a backup of ours holds is taken: regular files, never links, each a table with
    // the columns the program reads where it reads them (the office record: a table). Each is
    // read and checked as the change writes the copies, the next one on a thread of its own
    // while the one before is written (in turn when no thread can be had), so at most two
    // files' bytes are held; a file refused leaves the data as it was.
    struct Source {
        std::string name, path;
    };
    struct Taken {
        std::string bytes;
        std::uint32_t crc = 0;
    };
    std::vector<Source> sources;
    std::vector<FileWrite> writes;
    for (const std::string& name : files::all()) {
        const std::string path = textOf(from / pathOf(name));
        std::error_code st;
        if (fs::symlink_status(pathOf(path), st).type() == fs::file_type::not_found)
            throw Error(quotedPath(path) + ": the backup lacks this file; nothing was restored");
        sources.push_back({name, path});
        writes.push_back({textOf(data / pathOf(name)), {}});
    }
    // The office record goes back with the data: a backup without one (taken before the first
    // sync) leaves an empty record, which the next sync tells from the office's.
    {
        const std::string path = textOf(from / pathOf(files::kOfficeRecord));
        const std::string target = textOf(data / pathOf(files::kOfficeRecord));
        std::error_code st;
        if (fs::symlink_status(pathOf(path), st).type() != fs::file_type::not_found) {
            sources.push_back({files::kOfficeRecord, path});
            writes.push_back({target, {}});
        } else if (platform::fileExists(target)) {
            writes.push_back({target, serializeTable(Table::fromRows(
                                          {files::headerRow(files::kOfficeRecord)}))});
        }
    }
    auto take = [](const Source& source) {
        Table check;
        Taken taken{readBackupTable(source.path, check)};
        if (source.name != files::kOfficeRecord) {
            const std::vector<Finding> faults = checkColumns(source.name, check);
            if (!faults.empty())
                throw Error(quotedPath(source.path) + ": " + findingText(faults.front()) +
                            "; nothing was restored");
        }
        taken.crc = crc32(taken.bytes);
        return taken;
    };
    // Declared before the writes that wait for them: a read still running when the change
    // fails is waited for.
    std::vector<std::future<Taken>> ahead(sources.size());
    auto start = [&](std::size_t i) {
        if (i >= sources.size() || ahead[i].valid())
            return;
        ahead[i] = startWork([&take, &source = sources[i]] { return take(source); });
    };
    for (std::size_t i = 0; i < sources.size(); ++i)
        writes[i].make = [&, i](std::string& bytes, std::uint32_t& crc) {
            start(i);
            Taken taken = ahead[i].get();
            start(i + 1);
            bytes = std::move(taken.bytes);
            crc = taken.crc;
        };

    createDirectoriesDurably(dataDir, ec);
    if (ec)
        throw Error(quotedPath(dataDir) + ": cannot create the directory: " + ec.message());

    DataHold hold(dataDir);
    const fs::path root = pathOf(backupsDirFor(dataDir));
    removeLeftovers(root);
    // The undo copy holds the files themselves where the file system links them: the restore
    // renames new files over them, so they stay as they are.
    DataFiles current = listDataFiles(dataDir, false);
    const DateTime now = Now();
    const std::string stamp = "before-restore-" + backupDayName(now) + "-" + twoDigits(now.hour) +
                              twoDigits(now.minute) + twoDigits(now.second);
    fs::path undo = root / stamp;
    for (int n = 2; fs::exists(undo, ec); ++n)
        undo = root / (stamp + "-" + std::to_string(n));
    writeBackupFolder(dataDir, current, undo, true);

    try {
        writeFilesTogether(writes);
    } catch (...) {
        // The data is as it was: a copy of it would only mislead.
        fs::remove_all(undo, ec);
        throw;
    }
    return {textOf(undo), std::move(current.missing)};
}

} // namespace rs
