#include "base/platform.h"

#include "base/error.h"
#include "base/utils.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#ifdef _WIN32
#include <fstream>
#include <windows.h>
#else
#include <fcntl.h>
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
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string timeSeparator() {
    return ":";
}

std::filesystem::path toPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(toPath(path), ec);
}

namespace {
[[noreturn]] void fail(const std::string& path, int err) {
    throw Error("Cannot create file \"" + path + "\". " + std::strerror(err));
}
} // namespace

#ifdef _WIN32
void replaceFile(const std::string& path, const std::string& bytes) {
    auto target = toPath(path);
    auto temp = target;
    temp += L".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
            !out.flush())
            fail(path, EIO);
    }
    if (!MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp.c_str());
        fail(path, EIO);
    }
}
#else
void replaceFile(const std::string& path, const std::string& bytes) {
    std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(path, errno);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temp.c_str());
            fail(path, err);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        fail(path, err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        fail(path, err);
    }
    // Make the rename itself durable.
    std::string dir = std::filesystem::path(path).parent_path().string();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}
#endif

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
    if (n > 1) {
        char utf8[320];
        int m = WideCharToMultiByte(CP_UTF8, 0, wide, n - 1, utf8, static_cast<int>(sizeof utf8),
                                    nullptr, nullptr);
        if (m > 0) {
            std::string out(utf8, static_cast<std::size_t>(m));
            text::keepRepertoire(out);
            return out;
        }
    }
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
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    char buf[128];
    std::size_t n = std::strftime(buf, sizeof buf, form, &tm);
    std::string out(buf, n);
    text::keepRepertoire(out);
    return out;
}

} // namespace rs::platform
#endif
