#pragma once

// Every file the program writes goes through writeFile, so that a save never leaves a
// half-written or missing file, and so that tests can make a chosen write fail.

#include "base/error.h"
#include "base/platform.h"
#include "storage/limits.h"

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace rs {

// Replaces the file with the bytes (a unique temporary file, flushed, renamed over the old
// one) under the directory's lock (commit.h). The file keeps its mode; a symlink keeps
// pointing at its target, which is what gets replaced, when that lies in the link's own
// directory. Throws rs::Error when the file cannot be written or is a link to another
// directory, DataInUse when another program is changing the directory; the old file then
// stays as it was.
void writeFile(const std::string& path, const std::string& bytes);

// writeFile of each (path, bytes) in turn, each directory flushed once at the end rather than
// after every file: files that may change apart, written at one moment. Throws as writeFile for
// the first that cannot be written; those before it are then replaced (and flushed), the rest
// untouched, and `written` (when given) gets how many were replaced.
void writeFilesInTurn(const std::vector<std::pair<std::string, std::string>>& files,
                      std::size_t* written = nullptr);

// A file that is larger than the reader accepts.
class FileTooLarge : public Error {
public:
    using Error::Error;
};

// The file that a save of the path replaces: the path itself, or for a symbolic link its
// target, named in the link's own directory. Throws rs::Error ""PATH" е връзка към файл
// извън собствената му папка и не е използван." for a link that leads anywhere else.
std::string dataFileTarget(const std::string& path);

// The directory as an absolute path without a trailing separator, links left as they are:
// "." and a relative path name the same directory as its full path, and find the same
// backups folder beside it.
std::string absoluteDirectory(const std::string& dir);

// Creates the directory and its missing parents, each new one flushed into its parent, so
// that a power cut cannot take away a folder that files were then written into. True when
// the directory was created, false when it existed (or on failure, with `ec` set). Throws
// rs::Error when a parent cannot be flushed.
bool createDirectoriesDurably(const std::string& dir, std::error_code& ec);

// Whether a read follows a symbolic link under the name.
using Links = platform::ReadableFile::Links;

// The whole content of a regular file. Throws FileTooLarge when it holds more than maxBytes
// (found before reading, or as soon as a growing file passes it), NotRegularFile ""PATH" is a
// FIFO, not a file" (a directory, device, socket, or with Links::Refuse a link) at once,
// without waiting, rs::Error "Cannot open file "PATH". reason" or "Cannot read file "PATH".
// reason" otherwise. The file's identity goes to `identity` when given.
std::string readFile(const std::string& path, std::size_t maxBytes = limits::kMaxTableFileBytes,
                     Links links = Links::Follow, platform::FileIdentity* identity = nullptr);

// Gives the new name `to` the bytes of the regular file `from`: a second name of the same file
// (a hard link), flushed to disk, where the file system makes one, else a copy written by
// writeFile. For a copy of a file that is never changed in place, as ours are not: the two
// names part when a save renames a new file over `from`. Throws as readFile and writeFile.
void linkOrCopyFile(const std::string& from, const std::string& to);
// linkOrCopyFile of each (from, to), every link made before the first is flushed: one flush of
// the file system then holds most of them.
void linkOrCopyFiles(const std::vector<std::pair<std::string, std::string>>& files);

// Replaces several files as one, even across a crash: each new file is written and flushed
// under a unique temporary name, then a commit record naming them is written, then all are
// renamed and the record removed, all under the directory's lock. The files must lie in one
// directory (a link's target counts, as for writeFile) and be table files (names ending
// in ".xml", see detail::isTableFileName), or nothing is written. A
// crash before the record leaves the old files; after it, recoverDirectory (at the next
// start, or at the next change here) finishes the renames. A write failure leaves the old
// files. A rename failure gives the files already replaced their previous bytes back (a
// file that did not exist is removed); the error then also names each file that could not
// be restored. Throws rs::Error, or DataInUse when another program is changing the data.
struct FileWrite {
    std::string path;
    std::string bytes;
    // When set, it gives the bytes and their CRC-32 at the moment the file is written, which
    // then holds one file's bytes at a time; what it refers to must outlive the write.
    std::function<void(std::string& bytes, std::uint32_t& crc)> make{};
    // When set beside `make`, it takes the bytes `make` gave once the file's new copy is
    // written, instead of their being freed (whether or not the change then completes).
    std::function<void(std::string&& bytes)> keep{};
    // When set, called once the file holds the new bytes, the change complete.
    std::function<void()> written{};
};
void writeFilesTogether(const std::vector<FileWrite>& writes);

namespace testing {
// Makes the n-th following file write (1 = the next; writeFile writes one, writeFilesTogether
// one per file) throw rs::Error before it touches the file; 0 turns it off. Restoring
// writes after a failure are never failed by this.
void failNthWrite(int n);
// File writes since the last failNthWrite.
int writeCount();
// Makes the n-th following rename of a new file over its target fail; 0 turns it off.
void failNthRename(int n);
// Makes every restoring write after a failed rename fail while on.
void failRestores(bool on);
// Keeps the previous files by their bytes instead of by links while on, as on a file system
// without hard links.
void withoutLinks(bool on);
// Leaves out the flush of the directory before the commit record while on: the fault that
// the crash-state explorer must find.
void recordBeforeTemps(bool on);
// Called with the name of each step of writeFilesTogether once it is done ("temp 1",
// "record", "rename 2", "done"); a crash test ends the process there. Empty turns it off.
void setStepHook(std::function<void(const std::string& step)> hook);
} // namespace testing

} // namespace rs
