#pragma once

// The few things that differ between Windows and POSIX systems.

#include <filesystem>
#include <string>

namespace rs {
struct DateTime;
}

namespace rs::platform {

// The current local date and time.
DateTime localNow();

// The time separator of the regional settings; a colon here.
std::string timeSeparator();

// Writes the bytes to the file so that a crash never leaves it half-written: a temporary
// file in the same directory, flushed to disk, renamed over the old one. Throws rs::Error
// with the reason when the file cannot be written.
void replaceFile(const std::string& path, const std::string& bytes);

// A path from a UTF-8 text, and back.
std::filesystem::path toPath(const std::string& utf8);
std::string fromPath(const std::filesystem::path& path);

// True when a file (or directory) of that name exists.
bool fileExists(const std::string& path);

// ---- short date of the regional settings ----

// The date (no time) in the short date form of the regional settings: on Windows the
// user's short date; elsewhere the date form of the program's time locale, or dd.mm.yyyy
// when that locale is the plain C one. Never fails.
std::string shortDateText(const DateTime& date);

} // namespace rs::platform
