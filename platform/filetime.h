#pragma once
// Local wall-clock time as a 64-bit file time: 100 ns units since
// 1601-01-01 00:00:00, computed from the local calendar fields with no
// conversion to UTC, at millisecond resolution (always a multiple of 10,000).
#include <cstdint>

namespace plat {

struct LocalTime {
    uint16_t year, month, day, hour, minute, second, millisecond;
};

LocalTime GetLocalTime();
uint64_t LocalTimeToFileTime(const LocalTime& time);
LocalTime FileTimeToLocalTime(uint64_t fileTime);
inline uint64_t LocalFileTimeNow() { return LocalTimeToFileTime(GetLocalTime()); }

} // namespace plat
