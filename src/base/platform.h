#pragma once

// The few things that differ between Windows and POSIX systems.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rs {
struct DateTime;
}

namespace rs::platform {

// The current local date and time.
DateTime localNow();

// The time separator of the regional settings; a colon here.
std::string timeSeparator();

// Creates a new file of a unique name "NAME.XXXXXXXXXXXXXXXX.rstmp" beside `finalPath`
// (NAME its file name), exclusively and never through a link, writes the bytes and
// flushes them to disk. The file takes the mode of `finalPath` when that exists (and its
// owner when the program runs as root). Returns the new file's path; throws rs::Error
// "Cannot create file "finalPath". reason" and leaves nothing behind on failure.
std::string writeTempFile(const std::string& finalPath, const std::string& bytes);

// Gives the file a second name of the form writeTempFile gives (a hard link), so that it
// outlives a rename over it. Returns that name, or an empty text when the file system
// cannot link it; never throws.
std::string linkTempFile(const std::string& path);

// True when the file name has the form writeTempFile gives its files.
bool isTempFileName(const std::string& fileName);

// Renames `from` over `to` in one step, replacing `to` when it exists. Throws rs::Error
// "Cannot create file "to". reason" on failure.
void renameReplacing(const std::string& from, const std::string& to);

// Gives the file `from` the name `to` only when nothing has that name (a link to nothing
// included); returns false, leaving both as they were, when something has. Throws rs::Error
// "Cannot create file "to". reason" on another failure.
bool renameIfAbsent(const std::string& from, const std::string& to);

// Flushes the file's bytes to disk: one written by another program may not be yet. Throws
// rs::Error "Cannot flush the file "PATH". reason" when the system reports that they may not be.
void syncFile(const std::string& path);

// Makes the entries made, renamed and removed in the directory durable. Throws rs::Error
// with the reason when the system reports that they may not be; a file system that cannot
// flush a directory (FAT) passes.
void syncDirectory(const std::string& dir);

// Writes the bytes to the file so that a crash never leaves it half-written: a file from
// writeTempFile renamed over the old one, and the directory flushed. Throws rs::Error
// with the reason when the file cannot be written; the old file then stays as it was.
void replaceFile(const std::string& path, const std::string& bytes);

// An exclusive lock of a directory among the programs that take it through here; held
// until unlockDirectory. The lock goes with the process: a killed holder frees it.
struct DirectoryLockHandle {
    std::intptr_t handle = -1;
};
// The lock, or a handle of -1 when another holder has it. Throws rs::Error when the
// directory cannot be opened.
DirectoryLockHandle tryLockDirectory(const std::string& dir);
void unlockDirectory(DirectoryLockHandle lock);

// Asks the system to back a large buffer about to be filled with large pages, so that
// filling it takes a few page faults instead of one per 4 KiB. Only a hint: never fails.
void preferLargePages(void* buffer, std::size_t size);

// One file on disk whatever path, folder or link names it: its device and file number (the
// volume serial and file index on Windows) and its last write time in the system's units.
struct FileIdentity {
    std::uint64_t device = 0, index = 0;
    std::int64_t modified = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What a look at a file tells without reading it: its identity, its size and the time of the
// last change to its bytes or its entry (POSIX's status change time, which no program can set
// back; Windows's change time), in the system's units.
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file under the path (a link followed); nullopt when there is none,
// it is no regular file or it cannot be looked at. Never fails otherwise.
std::optional<FileStamp> fileStamp(const std::string& path);

// True when the stamp's change time lies over two seconds before now, so that any later
// change gets another time even where the file system keeps times coarsely; false too when
// the system keeps no change time (0).
bool settledStamp(const FileStamp& stamp);

// A regular file open for reading. Opening never waits: a FIFO, device, socket or directory
// under the name is refused at once, before a byte is read, so that nothing planted in a
// data directory can hang the program or feed it without end.
class ReadableFile {
public:
    enum class Links { Follow, Refuse };
    // Throws NotRegularFile when the name is not a regular file (with Links::Refuse also
    // when it is a symbolic link), rs::Error "Cannot open file "PATH". reason" otherwise.
    explicit ReadableFile(const std::string& path, Links links = Links::Follow);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // The size when opened.
    std::uint64_t size() const { return size_; }
    const FileIdentity& identity() const { return identity_; }
    // Up to n bytes; 0 at the end. Throws rs::Error "Cannot read file "PATH". reason".
    std::size_t read(char* buffer, std::size_t n);

private:
    std::string path_;
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
    FileIdentity identity_;
};

// A path from a UTF-8 text, and back.
std::filesystem::path toPath(const std::string& utf8);
std::string fromPath(const std::filesystem::path& path);

// The program's arguments as UTF-8 texts, its own name first. On Windows they come from the
// wide command line, since argv there holds them in the ANSI code page, where a Cyrillic
// path does not fit; elsewhere argv as it is. Never fails.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// True when a file (or directory) of that name exists.
bool fileExists(const std::string& path);

// The full path of the running program's file; empty where the system cannot tell.
std::string programFile();

// ---- short date of the regional settings ----

// The date (no time) in the short date form of the regional settings: on Windows the
// user's short date; elsewhere the date form of the program's time locale, or dd.mm.yyyy
// when that locale is the plain C one. Never fails.
std::string shortDateText(const DateTime& date);

} // namespace rs::platform
