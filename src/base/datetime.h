#pragma once

// The date and time of a sale or payment, the clock, and their text.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rs {

struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
    // Earlier is less: the fields compare in the order of their significance. Written out, as
    // moc cannot read the headers that a defaulted <=> needs.
    friend bool operator<(const DateTime& a, const DateTime& b) {
        const int x[] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
        const int y[] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
        for (int i = 0; i < 6; ++i)
            if (x[i] != y[i])
                return x[i] < y[i];
        return false;
    }
    friend bool operator>(const DateTime& a, const DateTime& b) { return b < a; }
    friend bool operator<=(const DateTime& a, const DateTime& b) { return !(b < a); }
    friend bool operator>=(const DateTime& a, const DateTime& b) { return !(a < b); }
};

// The current local date and time; tests may replace the clock.
DateTime Now();
using Clock = std::function<DateTime()>;
Clock setClock(Clock clock); // returns the previous one; an empty clock restores the system's

// "dd.mm.yyyy HH:nn:ss" with the time separator of the regional settings (a colon).
std::string DateTimeToText(const DateTime& value);

// How much of a "dd.mm.yyyy HH:nn:ss" text is read.
enum class DateTimeReading {
    Exact,   // the whole text, a colon between the time's parts
    DayOnly, // the day, alone or followed by a space and anything (a time in another
             // regional separator, or damaged): the moment the day begins
};

// The moment a DateTimeToText text names ("dd.mm.yyyy HH:nn:ss", a colon between the time's
// parts); nullopt for any other text, or for a day or time the calendar does not have.
std::optional<DateTime> parseDateTimeText(std::string_view text,
                                          DateTimeReading reading = DateTimeReading::Exact);

// A calendar date "yyyy-mm-dd" (years 1000 to 9999) as the moment its day begins; nullopt for
// any other text or a day the calendar does not have.
std::optional<DateTime> parseIsoDate(std::string_view text);

// "yyyy-mm-dd" and "yyyy-mm-dd HH:nn:ss": texts that sort as the moments do.
std::string isoDate(const DateTime& value);
std::string isoDateTime(const DateTime& value);

// The beginning of the following day.
DateTime nextDay(const DateTime& value);

} // namespace rs
