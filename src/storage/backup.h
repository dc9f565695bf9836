#pragma once

// Copies of the seven data files: the daily one at program start, one on demand, and
// putting one back. A backup is a folder holding the seven files as they were.

#include <string>
#include <vector>

namespace rs {

struct DateTime;

// The backups' folder of a data directory: "backups" beside it (in the application
// directory for the program's own data).
std::string backupsDirFor(const std::string& dataDir);

// The name of a day's backup folder: "YYYY-MM-DD".
std::string backupDayName(const DateTime& day);

// Copies the seven files of the data directory, and office.xml when there is one, into
// `destDir` (its parents created),
// holding the data directory's lock (commit.h) with any change cut off by a crash finished
// first, so the copy holds the files as they stood between two changes. The copy is made in
// "<destDir>.partial" and renamed into place: destDir holds all seven or does not exist. Throws
// rs::Error naming a data file that is missing or cannot be read, when destDir exists already, or
// when it cannot be written; DataInUse when another program is changing the data.
void backupDataFiles(const std::string& dataDir, const std::string& destDir);

// The backup of the day of Now(): when "<backups>/YYYY-MM-DD" does not exist yet, takes it
// and then prunes the backups' folder (pruneBackups), which never removes it. Returns the
// folder it wrote; empty when the day's backup was there already. Throws as backupDataFiles
// (nothing is removed then) and when an old backup cannot be removed.
std::string takeDailyBackup(const std::string& dataDir, int keepDays);

// Removes the day folders ("YYYY-MM-DD", a calendar day) dated up to `today` beyond the
// `keep` most recent of them (at least 1, so today's stays). A day folder dated after today
// (a clock set back, or folders copied in), any other folder or file, and a link stay.
// Returns the names removed, oldest first. Throws rs::Error when one cannot be removed.
std::vector<std::string> pruneBackups(const std::string& backupsDir, int keep,
                                      const DateTime& today);

// The day folders of the backups' folder dated after `today`, oldest first: a clock that
// went back. Empty when there are none or the folder cannot be read; never throws.
std::vector<std::string> backupsAfter(const std::string& backupsDir, const DateTime& today);

struct RestoreResult {
    std::string undoDir;              // the data files as they were before the restore
    std::vector<std::string> missing; // of the seven, those the data directory did not hold
};

// Replaces the seven data files by those of the backup folder, as one change (all or none,
// even across a crash); office.xml too: the backup's, or when the backup has none and the data
// directory has, one without rows. First copies the files the data directory holds (those of the
// seven that exist) into "<backups>/before-restore-YYYY-MM-DD-HHMMSS", so a restore can be undone
// by restoring that folder. Both steps hold the data directory's lock throughout. The data
// directory is created when missing. Throws DataInUse (nothing done) or rs::Error,
// the data files unchanged, when the backup folder lacks one of the seven or holds one that
// is not a table file, when it is the data directory itself, or when a write fails.
RestoreResult restoreBackup(const std::string& backupDir, const std::string& dataDir);

} // namespace rs
