#include "storage/backup.h"

#include "base/datetime.h"
#include "base/error.h"
#include "base/platform.h"
#include "storage/commit.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/table.h"
#include "storage/tablefile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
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

// The one place where backups and restores hold the data directory still: the lock every
// change takes, then a change cut off by a crash finished, so a copy never holds half a sale.
class DataHold {
public:
    explicit DataHold(const std::string& dataDir) : lock_(dataDir) { recoverDirectory(dataDir); }

private:
    DirectoryLock lock_;
};

// The directory without a trailing separator: the lock is known by the name that
// writeFilesTogether derives from the files' paths.
std::string directoryName(const std::string& dir) {
    fs::path p = pathOf(dir);
    if (!p.has_filename() && p.has_parent_path())
        p = p.parent_path();
    return textOf(p);
}

// True for "YYYY-MM-DD".
bool isDayName(const std::string& name) {
    if (name.size() != 10 || name[4] != '-' || name[7] != '-')
        return false;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

struct DataBytes {
    std::vector<std::pair<std::string, std::string>> files; // name, bytes
    std::vector<std::string> missing;
};

// The bytes of the seven files as they stand between two changes; a missing file is
// an error when all are required, else listed as missing.
DataBytes readDataFiles(const std::string& dataDir, bool allRequired) {
    DataBytes out;
    DataHold hold(directoryName(dataDir));
    for (const std::string& name : files::all()) {
        const std::string path = textOf(pathOf(dataDir) / pathOf(name));
        if (!platform::fileExists(path)) {
            if (allRequired)
                throw Error("'" + path + "': the data file is missing; no backup was taken");
            out.missing.push_back(name);
            continue;
        }
        out.files.emplace_back(name, readFile(path));
    }
    return out;
}

// Writes the files into a new folder: first under "<dest>.partial", then renamed, so the
// folder is whole or absent.
void writeBackupFolder(const DataBytes& data, const fs::path& dest) {
    std::error_code ec;
    if (fs::exists(dest, ec))
        throw Error("'" + textOf(dest) + "' exists already; the backup was not taken");
    fs::path partial = dest;
    partial += ".partial";
    fs::remove_all(partial, ec);
    fs::create_directories(partial, ec);
    if (ec)
        throw Error("'" + textOf(partial) + "': cannot create the folder: " + ec.message());
    try {
        for (const auto& [name, bytes] : data.files)
            writeFile(textOf(partial / pathOf(name)), bytes);
        fs::rename(partial, dest);
    } catch (const fs::filesystem_error& e) {
        fs::remove_all(partial, ec);
        throw Error("'" + textOf(dest) + "': cannot create the backup: " + e.code().message());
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
    fs::path data = pathOf(dataDir).lexically_normal();
    if (!data.has_filename())
        data = data.parent_path();
    return textOf(data.parent_path() / "backups");
}

std::string backupDayName(const DateTime& day) {
    return std::to_string(day.year) + "-" + twoDigits(day.month) + "-" + twoDigits(day.day);
}

void backupDataFiles(const std::string& dataDir, const std::string& destDir) {
    writeBackupFolder(readDataFiles(dataDir, true), pathOf(destDir));
}

std::string takeDailyBackup(const std::string& dataDir, int keepDays) {
    const fs::path root = pathOf(backupsDirFor(dataDir));
    const fs::path dest = root / backupDayName(Now());
    std::error_code ec;
    if (fs::exists(dest, ec))
        return {};
    backupDataFiles(dataDir, textOf(dest));
    pruneBackups(textOf(root), std::max(keepDays, 1));
    return textOf(dest);
}

std::vector<std::string> pruneBackups(const std::string& backupsDir, int keep) {
    std::vector<std::string> days, leftovers;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(pathOf(backupsDir), ec)) {
        if (!entry.is_directory(ec))
            continue;
        const std::string name = textOf(entry.path().filename());
        if (isDayName(name))
            days.push_back(name);
        else if (name.size() == 18 && name.ends_with(".partial") && isDayName(name.substr(0, 10)))
            leftovers.push_back(name); // a backup cut off by a crash
    }
    std::sort(days.begin(), days.end());
    std::vector<std::string> removed;
    if (days.size() > static_cast<std::size_t>(std::max(keep, 0)))
        removed.assign(days.begin(), days.end() - std::max(keep, 0));
    for (const auto& name : leftovers)
        fs::remove_all(pathOf(backupsDir) / pathOf(name), ec);
    for (const auto& name : removed) {
        fs::remove_all(pathOf(backupsDir) / pathOf(name), ec);
        if (ec)
            throw Error("'" + textOf(pathOf(backupsDir) / pathOf(name)) +
                        "': cannot remove the old backup: " + ec.message());
    }
    return removed;
}

RestoreResult restoreBackup(const std::string& backupDir, const std::string& dataDir) {
    const fs::path from = pathOf(backupDir), data = pathOf(dataDir);
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        throw Error("'" + backupDir + "' is not a folder; nothing was restored");
    if (fs::equivalent(from, data, ec))
        throw Error("'" + backupDir + "' is the data directory itself; nothing was restored");

    // Everything is read and checked before anything changes.
    std::vector<FileWrite> writes;
    for (const std::string& name : files::all()) {
        const std::string path = textOf(from / pathOf(name));
        if (!platform::fileExists(path))
            throw Error("'" + path + "': the backup lacks this file; nothing was restored");
        std::string bytes = readFile(path);
        Table check;
        try {
            parseTable(check, bytes, path);
        } catch (const Error& e) {
            throw Error("'" + path + "': " + e.what() + "; nothing was restored");
        }
        writes.push_back({textOf(data / pathOf(name)), std::move(bytes)});
    }

    fs::create_directories(data, ec);
    if (ec)
        throw Error("'" + dataDir + "': cannot create the directory: " + ec.message());

    DataHold hold(directoryName(dataDir));
    DataBytes current = readDataFiles(dataDir, false);
    const DateTime now = Now();
    const std::string stamp = "before-restore-" + backupDayName(now) + "-" + twoDigits(now.hour) +
                              twoDigits(now.minute) + twoDigits(now.second);
    const fs::path root = pathOf(backupsDirFor(dataDir));
    fs::path undo = root / stamp;
    for (int n = 2; fs::exists(undo, ec); ++n)
        undo = root / (stamp + "-" + std::to_string(n));
    writeBackupFolder(current, undo);

    writeFilesTogether(writes);
    return {textOf(undo), std::move(current.missing)};
}

} // namespace rs
