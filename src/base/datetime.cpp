/*
 * Converts moments between fields and text, and supplies the current one from a replaceable clock.
 * The parsers first check length and separators, then cut fixed columns with digitsAt, and at last
 * let validDay judge the numbers, so each step relies on the one before it. The clock is a global
 * without a lock, shared by Now and setClock.
 */
#include "base/datetime.h"

#include "base/platform.h"

#include <cstdio>
#include <utility>

namespace rs {

namespace {
Clock gClock;

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month indexes the table, so it must be 1 to 12; validDay tests that before it calls here.
int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// The number of exactly `digits` decimal digits at `pos`; -1 when they are not digits.
int digitsAt(std::string_view text, std::size_t pos, std::size_t digits) {
    int value = 0;
    // Nothing here checks the length: the callers make sure that the columns they ask for exist.
    for (std::size_t i = pos; i < pos + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A -1 from digitsAt fails the lower bounds of year, month and day, but the time parts have only
// upper bounds here, so a parser that reads them must refuse negatives itself.
bool validDay(const DateTime& d) {
    return d.year >= 1 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= daysInMonth(d.year, d.month) && d.hour <= 23 && d.minute <= 59 &&
           d.second <= 59;
}
} // namespace

DateTime Now() {
    return gClock ? gClock() : platform::localNow();
}

Clock setClock(Clock clock) {
    std::swap(clock, gClock);
    return clock;
}

std::string DateTimeToText(const DateTime& v) {
    const std::string sep = platform::timeSeparator();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d", v.day, v.month, v.year, v.hour);
    std::string out = buf;
    std::snprintf(buf, sizeof buf, "%02d", v.minute);
    out += sep + buf;
    std::snprintf(buf, sizeof buf, "%02d", v.second);
    out += sep + buf;
    return out;
}

std::optional<DateTime> parseDateTimeText(std::string_view t, DateTimeReading reading) {
    if (reading == DateTimeReading::DayOnly) {
        // The length is tested first, so the indexing stays in range; an eleventh character, if
        // there is one, must be a space.
        if (t.size() < 10 || t[2] != '.' || t[5] != '.' || (t.size() > 10 && t[10] != ' '))
            return std::nullopt;
        DateTime d{digitsAt(t, 6, 4), digitsAt(t, 3, 2), digitsAt(t, 0, 2), 0, 0, 0};
        if (!validDay(d))
            return std::nullopt;
        return d;
    }
    if (t.size() != 19 || t[2] != '.' || t[5] != '.' || t[10] != ' ' || t[13] != ':' ||
        t[16] != ':')
        return std::nullopt;
    DateTime d{digitsAt(t, 6, 4),  digitsAt(t, 3, 2),  digitsAt(t, 0, 2),
               digitsAt(t, 11, 2), digitsAt(t, 14, 2), digitsAt(t, 17, 2)};
    if (d.hour < 0 || d.minute < 0 || d.second < 0 || !validDay(d))
        return std::nullopt;
    return d;
}

std::optional<DateTime> parseIsoDate(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-')
        return std::nullopt;
    DateTime d{digitsAt(t, 0, 4), digitsAt(t, 5, 2), digitsAt(t, 8, 2), 0, 0, 0};
    // A year below 1000 is a slip in a four-digit year, never a day of this program's data.
    if (d.year < 1000 || !validDay(d))
        return std::nullopt;
    return d;
}

std::string isoDate(const DateTime& v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year, v.month, v.day);
    return buf;
}

std::string isoDateTime(const DateTime& v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", v.year, v.month, v.day, v.hour,
                  v.minute, v.second);
    return buf;
}

DateTime nextDay(const DateTime& v) {
    DateTime d{v.year, v.month, v.day + 1, 0, 0, 0};
    // 31.12.2023 arrives as day 32, becomes day 1 of month 13 and so 01.01.2024; 28.02.2024 stays
    // as day 29 of a leap year.
    if (d.day > daysInMonth(d.year, d.month)) {
        d.day = 1;
        if (++d.month > 12) {
            d.month = 1;
            ++d.year;
        }
    }
    return d;
}

} // namespace rs
