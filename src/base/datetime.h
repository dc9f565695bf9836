#pragma once

// The date and time of a sale or payment, the clock, and their text.

#include <functional>
#include <string>

namespace rs {

struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The current local date and time; tests may replace the clock.
DateTime Now();
using Clock = std::function<DateTime()>;
Clock setClock(Clock clock); // returns the previous one; an empty clock restores the system's

// "dd.mm.yyyy HH:nn:ss" with the time separator of the regional settings (a colon).
std::string DateTimeToText(const DateTime& value);

} // namespace rs
