#include "base/datetime.h"

#include "base/platform.h"

#include <cstdio>
#include <utility>

namespace rs {

namespace {
Clock gClock;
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
} // namespace rs
