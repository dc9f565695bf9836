#pragma once

// The commit record that makes a change of several files one step, even across a crash,
// and the directory lock under which a change runs. writeFilesTogether (fileio.h) uses
// both; a program start calls recoverDirectory before it reads the data.

#include "base/error.h"
#include "base/paths.h"
#include "base/platform.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rs {

// Another program (a second copy of routesales, or routesales-data) is changing the data in
// dir(). The text is the salesman's; a tool of its own language words it from dir().
class DataInUse : public Error {
public:
    explicit DataInUse(std::string dir)
        : DataInUse(dir, "Данните в " + quotedPath(dir) +
                             " се променят от друга програма; нищо не е променено. Опитайте "
                             "отново, когато тя приключи.") {}
    DataInUse(std::string dir, const std::string& message) : Error(message), dir_(std::move(dir)) {}
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

// The directory's lock for as long as the object lives. Taking it again in the same
// process (a backup that writes through writeFilesTogether) only counts up. Throws
// DataInUse "Данните в "DIR" се променят от друга програма; нищо не е променено. Опитайте
// отново, когато тя приключи." when another process holds it, rs::Error when the
// directory cannot be opened.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& dir);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

private:
    std::string key_;
};

struct RecoveryResult {
    bool completed = false; // a change cut off after its commit record was finished now
    int removedTemps = 0;   // temporary files of ours removed
    std::string refused;    // why a record was refused and set aside; empty when none was
};

// Under the directory's lock: finishes the renames of a complete commit record left by a
// change that was cut off (an incomplete one is removed, so the change never happened),
// then removes the temporary files of ours that a kill left behind. A directory that does
// not exist needs nothing. A record that is not wholly ours is never applied: one that is
// not a regular file or is too large, or with an entry whose target is not a bare table
// file name of this directory or is not a regular file, whose temporary file is not one of
// ours beside it, is a link or special file, or does not hold what the entry recorded. It
// is renamed to "routesales.commit.refused" (replacing an older one) and `refused` says
// which entry and why; the files stay as they were before that change. Throws DataInUse as
// DirectoryLock, rs::Error naming the file when a rename or removal fails.
RecoveryResult recoverDirectory(const std::string& dir);

// Holds a directory still for as long as the object lives: its lock, then a change cut off
// by a crash finished (recoverDirectory), so what is read meanwhile never holds half a
// change. Throws as recoverDirectory.
class DataHold {
public:
    explicit DataHold(const std::string& dir) : lock_(dir) { recoverDirectory(dir); }

private:
    DirectoryLock lock_;
};

namespace detail {

// "routesales.commit" in the directory.
std::string commitRecordPath(const std::string& dir);

struct CommitEntry {
    std::string temp, target; // bare file names in the record's directory
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

std::string encodeCommitRecord(const std::vector<CommitEntry>& entries);
// The entries of a complete record; false when the bytes are not one (cut short, altered).
bool decodeCommitRecord(std::string_view bytes, std::vector<CommitEntry>& entries);

// The record's finishing, without taking the lock (the caller holds it); as recoverDirectory
// without the temporary files.
RecoveryResult finishCommitRecord(const std::string& dir);

// True for a bare table file name ("sales.xml"): no directory part and no ':', ending in
// ".xml" in any letter case, not a temporary file's name. Only such files are named in a
// record.
bool isTableFileName(const std::string& name);

// Why recovery would refuse the directory's record ("entry 2 names ..."); empty when there
// is none or it would be finished (or dropped as incomplete). Changes nothing.
std::string commitRecordRefusal(const std::string& dir);

// "routesales.commit.refused": where a refused record is set aside.
std::string refusedRecordName();

} // namespace detail
} // namespace rs
