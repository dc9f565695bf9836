/*
 * Wraps the file system, clock, command line and regional date format of Windows and POSIX behind
 * one set of functions that take UTF-8 paths. Its core is replacing a file as a whole: the new
 * bytes go to a temporary file beside the target, are flushed, take the target's name by a rename,
 * and then the directory is flushed. ReadableFile opens regular files only and records their
 * identity, while fileStamp and settledStamp serve to tell whether a file has changed. A directory
 * lock keeps a second holder out until it is released.
 */
#include "base/platform.h"

#include "base/error.h"
#include "base/paths.h"
#include "base/utils.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <random>
#include <string_view>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rs::platform {

DateTime localNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string timeSeparator() {
    return ":";
}

std::filesystem::path toPath(const std::string& utf8) {
    // Going through u8string makes the path read the bytes as UTF-8; a plain string would be taken
    // in the ANSI code page on Windows.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    // With an error_code nothing is thrown for a failed lookup, which then reads as false. A
    // directory counts as existing, and a link is followed to its target.
    return std::filesystem::exists(toPath(path), ec);
}

std::string programFile() {
#ifdef _WIN32
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A result as long as the buffer means that the path was cut off, so it is treated as a
    // failure and gives an empty text.
    if (n == 0 || n >= buf.size())
        return {};
    buf.resize(n);
    return fromPath(std::filesystem::path(buf));
#else
    std::error_code ec;
    // The kernel keeps this link to the running program; if it cannot be read, the result is
    // empty.
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : fromPath(p);
#endif
}

namespace {

std::string fileNameOf(const std::string& path) {
    return fromPath(toPath(path).filename());
}

std::string directoryOf(const std::string& path) {
    std::string dir = fromPath(toPath(path).parent_path());
    // A bare file name has an empty parent, which could not be opened as a directory; "." stands
    // for it.
    return dir.empty() ? "." : dir;
}

// Sixteen hex digits; a clash with a file that exists only costs a retry.
std::string randomSuffix() {
    static std::random_device device;
    // One draw fills the upper 32 bits and the other the lower 32, giving the 16 digits that
    // isTempFileName expects.
    const std::uint64_t bits =
        (static_cast<std::uint64_t>(device()) << 32) ^ static_cast<std::uint64_t>(device());
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(bits));
    return buf;
}

// tempNameFor and isTempFileName must agree on this ending and on the 16 digits before it, or
// leftover temporary files would no longer be recognised.
constexpr std::string_view kTempExtension = ".rstmp";
constexpr int kNameAttempts = 16;

// The name lies in the target's own directory, because a hard link or a plain rename works only
// within one file system. "sales.xml" becomes "sales.xml.", 16 hex digits and ".rstmp".
std::string tempNameFor(const std::string& finalPath) {
    return fromPath(
        toPath(finalPath).parent_path() /
        toPath(fileNameOf(finalPath) + "." + randomSuffix() + std::string(kTempExtension)));
}

} // namespace

bool isTempFileName(const std::string& fileName) {
    // NAME "." 16 hex digits ".rstmp"
    const std::size_t tail = 1 + 16 + kTempExtension.size();
    // The tail is 1 + 16 + 6 = 23 characters, and at least one more must stand before it as the
    // name.
    if (fileName.size() <= tail)
        return false;
    std::string_view s(fileName);
    std::string_view end = s.substr(s.size() - tail);
    // Within the tail, index 0 is the dot, 1 to 16 are the digits, and the extension starts at 17.
    if (end[0] != '.' || end.substr(17) != kTempExtension)
        return false;
    for (char c : end.substr(1, 16))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

#ifdef _WIN32

namespace {

std::string utf8Of(const wchar_t* wide, int n) {
    std::string text;
    // The first call only measures and the second fills the text. As n is given, no terminating
    // zero is counted or written.
    const int len = WideCharToMultiByte(CP_UTF8, 0, wide, n, nullptr, 0, nullptr, nullptr);
    if (len > 0) {
        text.resize(static_cast<std::size_t>(len));
        WideCharToMultiByte(CP_UTF8, 0, wide, n, text.data(), len, nullptr, nullptr);
    }
    return text;
}

// Gives the system's text for an error code. The system allocates the buffer, so it is released
// with LocalFree once the text has been copied.
std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer)
        text = utf8Of(buffer, static_cast<int>(n));
    if (buffer)
        LocalFree(buffer);
    // System texts end with a full stop and a line break, which are cut so that the message can
    // stand inside a longer one.
    while (!text.empty() &&
           (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty())
        text = "system error " + std::to_string(code);
    return text;
}

// Callers pass the final path, so the user reads the name he knows and not a temporary one. The
// code comes as an argument because cleanup calls may overwrite GetLastError.
[[noreturn]] void fail(const std::string& path, DWORD code) {
    throw Error("Cannot create file " + quotedPath(path) + ". " + systemMessage(code));
}

} // namespace

// Creates a new file beside finalPath, writes and flushes the bytes, and returns its name for the
// caller to rename. On any error after creation the temporary file is deleted and an Error thrown;
// finalPath itself is not touched.
std::string writeTempFile(const std::string& finalPath, const std::string& bytes) {
    std::string temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kNameAttempts && h == INVALID_HANDLE_VALUE; ++attempt) {
        temp = tempNameFor(finalPath);
        // CREATE_NEW fails on any existing name, a link included; a reparse point is
        // never followed.
        h = CreateFileW(toPath(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        // Only a name clash leads to another try; any other error would come back with a new name
        // too.
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            fail(finalPath, GetLastError());
    }
    if (h == INVALID_HANDLE_VALUE)
        fail(finalPath, ERROR_FILE_EXISTS);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    DWORD err = ERROR_SUCCESS;
    while (left > 0 && err == ERROR_SUCCESS) {
        // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB: 2.5
        // GiB needs at least three rounds. A write of zero bytes counts as a fault, as the loop
        // would otherwise not end.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, p, chunk, &written, nullptr))
            err = GetLastError();
        else if (written == 0)
            err = ERROR_WRITE_FAULT;
        p += written;
        left -= written;
    }
    if (err == ERROR_SUCCESS && !FlushFileBuffers(h))
        err = GetLastError();
    // CloseHandle stands first in the condition, so the handle is closed even after an error,
    // while the first error is the one kept.
    if (!CloseHandle(h) && err == ERROR_SUCCESS)
        err = GetLastError();
    if (err != ERROR_SUCCESS) {
        // This comes after the close, since the file was opened without sharing and could not be
        // deleted while the handle was open.
        DeleteFileW(toPath(temp).c_str());
        fail(finalPath, err);
    }
    return temp;
}

// No advice is given to the system here; the function exists so that callers need no platform
// test.
void preferLargePages(void*, std::size_t) {}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int n = 0;
    // argv holds the arguments in the ANSI code page, which loses characters outside it; the wide
    // command line is split again and turned into UTF-8. Plain argv is used only if that fails.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide)
        return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i)
        args.push_back(utf8Of(wide[i], static_cast<int>(std::wcslen(wide[i]))));
    // The array and its strings are one block, so a single call frees them.
    LocalFree(wide);
    return args;
}

// Gives the file a second, temporary name without copying its bytes. An empty result tells that no
// link could be made, for example on a file system without hard links, and the caller has to cope
// with that.
std::string linkTempFile(const std::string& path) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string temp = tempNameFor(path);
        if (CreateHardLinkW(toPath(temp).c_str(), toPath(path).c_str(), nullptr))
            return temp;
        const DWORD err = GetLastError();
        if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS)
            return {};
    }
    return {};
}

void renameReplacing(const std::string& from, const std::string& to) {
    // Write-through makes the call return only after the move has reached the disk.
    if (!MoveFileExW(toPath(from).c_str(), toPath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(to, GetLastError());
}

bool renameIfAbsent(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING any existing name, a link included, fails the move.
    if (MoveFileExW(toPath(from).c_str(), toPath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
        return false;
    // Anything but an existing target is an error and not an answer, so false means just that the
    // name was taken.
    fail(to, err);
}

void syncDirectory(const std::string& dir) {
    // Our own renames are written through already (MOVEFILE_WRITE_THROUGH); a folder made or
    // renamed by std::filesystem is not, and NTFS flushes a directory's entries through a
    // handle to it opened for writing. A file system that refuses that (FAT) has nothing to
    // flush there either.
    HANDLE h = CreateFileW(toPath(dir.empty() ? "." : dir).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    const DWORD err = FlushFileBuffers(h) ? ERROR_SUCCESS : GetLastError();
    CloseHandle(h);
    // These codes mean that the file system or the access rights do not allow such a flush, and
    // they are let pass; a real write error is thrown.
    if (err != ERROR_SUCCESS && err != ERROR_ACCESS_DENIED && err != ERROR_INVALID_FUNCTION &&
        err != ERROR_INVALID_PARAMETER && err != ERROR_NOT_SUPPORTED)
        throw Error("Cannot flush the directory " + quotedPath(dir) + ". " + systemMessage(err));
}

ReadableFile::ReadableFile(const std::string& path, Links links) : path_(path) {
    // Backup semantics open a directory too, so that it is named as one below.
    DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS;
    if (links == Links::Refuse)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h = CreateFileW(toPath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw Error("Cannot open file " + quotedPath(path) + ". " + systemMessage(GetLastError()));
    std::string kind;
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    // The order matters: only a disk file has the information asked for next, and the attributes
    // can be read only once that call has succeeded.
    if (GetFileType(h) != FILE_TYPE_DISK)
        kind = "a device";
    else if (!GetFileInformationByHandle(h, &info) || !GetFileSizeEx(h, &size))
        kind = "a special file";
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        kind = "a directory";
    else if (links == Links::Refuse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        kind = "a symbolic link";
    // The destructor does not run for a constructor that throws, so the handle has to be closed
    // here.
    if (!kind.empty()) {
        CloseHandle(h);
        throw NotRegularFile(path, kind);
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    identity_.device = info.dwVolumeSerialNumber;
    // The file index comes in two 32-bit halves; together with the volume's serial number it tells
    // files apart even when their names change.
    identity_.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity_.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
}

ReadableFile::~ReadableFile() {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void syncFile(const std::string& path) {
    // Flushing takes a handle that may write.
    HANDLE h = CreateFileW(toPath(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD err = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    // The flush is tried only on an open handle, and its error is saved before CloseHandle can
    // overwrite it.
    if (err == 0 && !FlushFileBuffers(h))
        err = GetLastError();
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    if (err != 0)
        throw Error("Cannot flush the file " + quotedPath(path) + ". " + systemMessage(err));
}

// Identity, size and change time are read through one handle, so they belong to the same file even
// if the name is given to another meanwhile. Whatever is not a regular disk file, or cannot be
// opened, gives nullopt.
std::optional<FileStamp> fileStamp(const std::string& path) {
    // Attributes only: a file open by another program for writing is looked at too.
    HANDLE h = CreateFileW(toPath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER size{};
    const bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                    GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
                    GetFileSizeEx(h, &size) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(h);
    if (!ok)
        return std::nullopt;
    FileStamp s;
    s.identity.device = info.dwVolumeSerialNumber;
    s.identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.identity.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    s.size = static_cast<std::uint64_t>(size.QuadPart);
    // The change time also moves when only metadata changes, which the last write time does not
    // show.
    s.changed = basic.ChangeTime.QuadPart;
    return s;
}

// Tells whether the file's last change is more than two seconds old: 20,000,000 units of 100 ns. A
// change time of zero, or one that lies in the future, counts as not settled.
bool settledStamp(const FileStamp& stamp) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::int64_t at = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    // 100 ns units.
    return stamp.changed > 0 && at - stamp.changed > 20'000'000;
}

std::size_t ReadableFile::read(char* buffer, std::size_t n) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB. Fewer bytes than asked
    // may come back, and 0 means the end of the file, so callers must loop.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, nullptr))
        throw Error("Cannot read file " + quotedPath(path_) + ". " + systemMessage(GetLastError()));
    return got;
}

DirectoryLockHandle tryLockDirectory(const std::string& dir) {
    // Windows cannot lock a directory itself, and a lock file would sit among the data: a
    // named semaphore of one per directory stands for it. A killed holder's handle is
    // closed by the system, and with the last handle the semaphore is gone.
    std::error_code ec;
    // Different spellings of one directory must lead to the same name, so the path is made
    // canonical and then lower case, as Windows ignores case in names. If it cannot be resolved,
    // the text given is used.
    std::filesystem::path p = std::filesystem::weakly_canonical(toPath(dir), ec);
    std::wstring key = (ec ? toPath(dir) : p).wstring();
    CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
    // The path is folded into 64 bits because an object name may not hold backslashes freely and
    // is limited in length. Every program that shares the lock must compute this in the same way.
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : key) {
        hash ^= static_cast<std::uint64_t>(c);
        hash *= 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"routesales-data-%016llx", static_cast<unsigned long long>(hash));
    // If the semaphore exists already, this opens it and ignores the initial count, so a holder's
    // lock stays in force.
    HANDLE h = CreateSemaphoreW(nullptr, 1, 1, name);
    if (!h)
        throw Error("Cannot lock the directory " + quotedPath(dir) + ". " +
                    systemMessage(GetLastError()));
    // A timeout of zero makes this a try: the count goes from 1 to 0 for the first caller, and a
    // later one gets an empty handle at once.
    if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) {
        CloseHandle(h);
        return {};
    }
    return {reinterpret_cast<std::intptr_t>(h)};
}

void unlockDirectory(DirectoryLockHandle lock) {
    if (lock.handle == -1)
        return;
    HANDLE h = reinterpret_cast<HANDLE>(lock.handle);
    // Closing alone would not give the count back while another process has the semaphore open, so
    // it is released first.
    ReleaseSemaphore(h, 1, nullptr);
    CloseHandle(h);
}

#else

namespace {

[[noreturn]] void fail(const std::string& path, int err) {
    throw Error("Cannot create file " + quotedPath(path) + ". " + std::strerror(err));
}

// The replaced file's mode, and its owner when we may set it, so that a 0600 file of
// passwords stays 0600.
int keepModeAndOwner(int fd, const std::string& finalPath) {
    struct stat st {};
    // With no file to replace there is nothing to carry over, and the new file keeps the mode that
    // open gave it.
    if (::stat(finalPath.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0)
        return errno;
    // Only the permission bits are carried over: a mode of 0100640 gives 0640, and set-user-ID or
    // sticky bits are dropped.
    if (::fchmod(fd, st.st_mode & 0777) != 0)
        return errno;
    return 0;
}

// Goes on after short writes until every byte is out, and repeats a call that a signal
// interrupted. Returns 0 or an errno value.
int writeAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // Without progress the loop would not end, so a write of zero bytes is reported as an
        // input/output error.
        if (n == 0)
            return EIO;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

// Does the same as the Windows version with POSIX calls: O_EXCL refuses a name that exists, and a
// failure after creation removes the file before throwing.
std::string writeTempFile(const std::string& finalPath, const std::string& bytes) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temp = tempNameFor(finalPath);
        // The umask applies to new files as usual; an existing file keeps its mode below.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            fail(finalPath, errno);
    }
    if (fd < 0)
        fail(finalPath, EEXIST);
    // Mode and owner are set while the file is still empty, so its contents are not readable for a
    // moment under the wider mode of a new file.
    int err = keepModeAndOwner(fd, finalPath);
    if (err == 0)
        err = writeAll(fd, bytes);
    // The data has to be on the disk before the caller renames; otherwise a crash could leave the
    // final name on an empty or partial file.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    // Closed on every path; a failing close after the data is written still counts.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        // err was saved before the unlink, which may change errno.
        fail(finalPath, err);
    }
    return temp;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    // The arguments are passed on byte for byte.
    return {argv, argv + argc};
}

void preferLargePages(void* buffer, std::size_t size) {
#ifdef MADV_HUGEPAGE
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise wants whole pages, so the start is rounded up and the end down, and memory outside
    // the buffer is not touched. With 4096-byte pages, a buffer at 5000 of 10000 bytes gives 8192
    // to 12288.
    const auto begin = (reinterpret_cast<std::uintptr_t>(buffer) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + size) / page * page;
    // A buffer that holds no whole page gets no advice. The result is not looked at, as this is
    // only a hint and the memory works without it.
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)size;
#endif
}

std::string linkTempFile(const std::string& path) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string temp = tempNameFor(path);
        if (::link(path.c_str(), temp.c_str()) == 0)
            return temp;
        // Only a clash with an existing name is worth another try; any other failure gives the
        // empty text at once.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

void renameReplacing(const std::string& from, const std::string& to) {
    // rename puts the new file in place of the old in one step, so a reader finds either the one
    // or the other under the name.
    if (::rename(from.c_str(), to.c_str()) != 0)
        fail(to, errno);
}

bool renameIfAbsent(const std::string& from, const std::string& to) {
    // link() never replaces, and fails on any existing name, a dangling link included.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    // Saved at once, because the second attempt below sets errno anew.
    int err = errno;
#ifdef RENAME_NOREPLACE
    // A file system without hard links (FAT) may still rename without replacing.
    if (err != EEXIST &&
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // The fallback failed too, and its error replaces that of link(); if it found the name taken,
    // the result is false like above.
    if (err != EEXIST)
        err = errno;
#endif
    if (err == EEXIST)
        return false;
    fail(to, err);
}

// A rename changes the directory and not the file, so it lasts through a crash only once the
// directory itself is flushed.
void syncDirectory(const std::string& dir) {
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        throw Error("Cannot flush the directory " + quotedPath(dir) + ". " + std::strerror(errno));
    // errno is saved before the close can change it.
    int err = ::fsync(dfd) != 0 ? errno : 0;
    ::close(dfd);
    // Some file systems cannot flush a directory at all; they do not need it either.
    if (err != 0 && err != EINVAL && err != ENOTSUP)
        throw Error("Cannot flush the directory " + quotedPath(dir) + ". " + std::strerror(err));
}

namespace {

// Names the file type for NotRegularFile. A link shows up only in what lstat gives, since stat
// looks through it to the target.
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "a special file";
}

} // namespace

ReadableFile::ReadableFile(const std::string& path, Links links) : path_(path) {
    // Looked at before the open, so that no device is opened at all; the open itself does not
    // wait and does not follow a link when links are refused, and fstat settles a swap between.
    struct stat st {};
    const bool refuse = links == Links::Refuse;
    // A failing lookup is not reported here: the open below then fails as well and gives the
    // reason.
    if ((refuse ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) == 0 &&
        !S_ISREG(st.st_mode))
        throw NotRegularFile(path, kindOf(st.st_mode));
    const int fd = ::open(path.c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        const int err = errno;
        // With O_NOFOLLOW, ELOOP is the answer to a link in the last place, so a link put there
        // after the lookup is named as one.
        if (refuse && err == ELOOP)
            throw NotRegularFile(path, "a symbolic link");
        throw Error("Cannot open file " + quotedPath(path) + ". " + std::strerror(err));
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // The kind is worked out before the descriptor is closed and the exception thrown; no
        // destructor would close it for a constructor that fails.
        const std::string kind = kindOf(st.st_mode);
        ::close(fd);
        throw NotRegularFile(path, kind);
    }
    handle_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
    identity_.device = static_cast<std::uint64_t>(st.st_dev);
    identity_.index = static_cast<std::uint64_t>(st.st_ino);
    // Seconds and nanoseconds are joined into one count of nanoseconds. The Windows version counts
    // in units of 100 ns from another starting point, so such values compare only within one
    // platform.
    identity_.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                         static_cast<std::int64_t>(st.st_mtim.tv_nsec);
}

ReadableFile::~ReadableFile() {
    ::close(static_cast<int>(handle_));
}

void syncFile(const std::string& path) {
    // For fsync a descriptor opened for reading is enough, unlike on Windows.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (fd >= 0)
        ::close(fd);
    if (err != 0)
        throw Error("Cannot flush the file " + quotedPath(path) + ". " + std::strerror(err));
}

std::optional<FileStamp> fileStamp(const std::string& path) {
    struct stat st {};
    // stat follows links, so the stamp describes the target, and a link to nothing gives nullopt.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileStamp s;
    s.identity.device = static_cast<std::uint64_t>(st.st_dev);
    s.identity.index = static_cast<std::uint64_t>(st.st_ino);
    s.identity.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                          static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    s.size = static_cast<std::uint64_t>(st.st_size);
    // The modification time can be set back by a program, while the status change time moves with
    // each change of contents or metadata, so it shows an edit that restored the former.
    s.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 +
                static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return s;
}

bool settledStamp(const FileStamp& stamp) {
    struct timespec now {};
    // Without a clock the age is unknown, and "not settled" is the cautious answer.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    const std::int64_t at =
        static_cast<std::int64_t>(now.tv_sec) * 1000000000 + static_cast<std::int64_t>(now.tv_nsec);
    // Two seconds in nanoseconds. A stamp 1.5 seconds old is not settled yet, and one from the
    // future has a negative age and is not either.
    return stamp.changed > 0 && at - stamp.changed > 2'000'000'000;
}

// Returns as soon as some bytes are there, perhaps fewer than n; 0 means the end of the file. Only
// a call interrupted by a signal is repeated.
std::size_t ReadableFile::read(char* buffer, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer, n);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw Error("Cannot read file " + quotedPath(path_) + ". " + std::strerror(errno));
    }
}

DirectoryLockHandle tryLockDirectory(const std::string& dir) {
    // The lock is tied to this open directory, so the descriptor must stay open as long as the
    // lock is held. O_CLOEXEC keeps a program started from here from inheriting it and holding the
    // lock longer.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw Error("Cannot lock the directory " + quotedPath(dir) + ". " + std::strerror(errno));
    // LOCK_NB makes this a try: a lock held elsewhere gives an empty handle and not a wait, while
    // other errors are thrown.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR)
            continue;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return {};
        throw Error("Cannot lock the directory " + quotedPath(dir) + ". " + std::strerror(err));
    }
    return {fd};
}

void unlockDirectory(DirectoryLockHandle lock) {
    if (lock.handle != -1)
        ::close(static_cast<int>(lock.handle)); // the lock goes with the descriptor
}

#endif

// Replaces the contents of path as a whole. Until the rename the old file stays as it was, so a
// failed write or a full disk does not harm it.
void replaceFile(const std::string& path, const std::string& bytes) {
    const std::string temp = writeTempFile(path, bytes);
    try {
        renameReplacing(temp, path);
    } catch (...) {
        std::error_code ec;
        // The error_code form does not throw for a failed removal, so the rename's own error is
        // the one that reaches the caller.
        std::filesystem::remove(toPath(temp), ec);
        throw;
    }
    // This runs after the rename, so if it throws, the new contents already stand under the name.
    syncDirectory(directoryOf(path));
}

} // namespace rs::platform

// ---- short date of the regional settings ----

#include "base/text.h"

#include <cstdio>

#ifdef _WIN32
namespace rs::platform {

std::string shortDateText(const DateTime& date) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(date.year);
    st.wMonth = static_cast<WORD>(date.month);
    st.wDay = static_cast<WORD>(date.day);
    wchar_t wide[80];
    int n =
        GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, wide, 80, nullptr);
    // The length includes the terminating zero, hence more than 1 for a text that is not empty,
    // and n - 1 characters to convert.
    if (n > 1) {
        // One UTF-16 unit takes at most three bytes in UTF-8, so 79 of them need 237 and fit.
        char utf8[320];
        int m = WideCharToMultiByte(CP_UTF8, 0, wide, n - 1, utf8, static_cast<int>(sizeof utf8),
                                    nullptr, nullptr);
        if (m > 0) {
            std::string out(utf8, static_cast<std::size_t>(m));
            text::keepRepertoire(out);
            return out;
        }
    }
    // Reached when the system cannot format the date; the text is then day, month and year as in
    // the program's data.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", date.day, date.month, date.year);
    return buf;
}

} // namespace rs::platform
#else
#include <langinfo.h>

namespace rs::platform {

std::string shortDateText(const DateTime& date) {
    // The C locale's own form is the American one; a program that set no locale of its
    // own gets the form the program's data uses instead.
    const char* form = nl_langinfo(D_FMT);
    if (!form || !*form || std::strcmp(form, "%m/%d/%y") == 0)
        form = "%d.%m.%Y";
    std::tm tm{};
    // The reverse of localNow's shift: 05.03.2024 is stored as year 124, month 2, day 5.
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    char buf[128];
    // strftime returns 0 when the text does not fit, and out is then empty; the length is used
    // because the buffer's contents are undefined in that case.
    std::size_t n = std::strftime(buf, sizeof buf, form, &tm);
    std::string out(buf, n);
    text::keepRepertoire(out);
    return out;
}

} // namespace rs::platform
#endif
