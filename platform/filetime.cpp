// File time from the local calendar fields: whole days since 1601-01-01 in the
// proleptic Gregorian calendar times 864,000,000,000 (100 ns units per day),
// plus the time of day. No time zone is applied: the fields are taken as they
// are, so a file time written at 12:00 local reads back as 12:00.
#include "platform/filetime.h"

#include "platform/lasterror.h"

#include <ctime>

namespace plat {

namespace {

constexpr uint64_t kUnitsPerMs = 10000;
constexpr uint64_t kUnitsPerDay = 864000000000ull;
constexpr int64_t kDays1601To1970 = 134774;

// Days from 1970-01-01 to the given date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2);
}

unsigned DaysInMonth(unsigned year, unsigned month)
{
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return kDays[month - 1];
}

} // namespace

LocalTime GetLocalTime()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm fields {};
    localtime_r(&now.tv_sec, &fields);
    LocalTime time {};
    time.year = static_cast<uint16_t>(fields.tm_year + 1900);
    time.month = static_cast<uint16_t>(fields.tm_mon + 1);
    time.day = static_cast<uint16_t>(fields.tm_mday);
    time.hour = static_cast<uint16_t>(fields.tm_hour);
    time.minute = static_cast<uint16_t>(fields.tm_min);
    // A leap second (60) is shown as the last second of the minute.
    time.second = static_cast<uint16_t>(fields.tm_sec > 59 ? 59 : fields.tm_sec);
    time.millisecond = static_cast<uint16_t>(now.tv_nsec / 1000000);
    return time;
}

uint64_t LocalTimeToFileTime(const LocalTime& time)
{
    // Fields outside their ranges give 0 and kErrorInvalidParameter.
    if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12 ||
        time.day < 1 || time.day > DaysInMonth(time.year, time.month) || time.hour > 23 ||
        time.minute > 59 || time.second > 59 || time.millisecond > 999) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    const int64_t days = DaysFromCivil(time.year, time.month, time.day) + kDays1601To1970;
    const uint64_t ms = ((static_cast<uint64_t>(time.hour) * 60 + time.minute) * 60 + time.second) * 1000 +
                        time.millisecond;
    return static_cast<uint64_t>(days) * kUnitsPerDay + ms * kUnitsPerMs;
}

LocalTime FileTimeToLocalTime(uint64_t fileTime)
{
    const int64_t days = static_cast<int64_t>(fileTime / kUnitsPerDay);
    uint64_t ms = (fileTime % kUnitsPerDay) / kUnitsPerMs;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days - kDays1601To1970, &year, &month, &day);
    LocalTime time {};
    time.year = static_cast<uint16_t>(year);
    time.month = static_cast<uint16_t>(month);
    time.day = static_cast<uint16_t>(day);
    time.millisecond = static_cast<uint16_t>(ms % 1000);
    ms /= 1000;
    time.second = static_cast<uint16_t>(ms % 60);
    ms /= 60;
    time.minute = static_cast<uint16_t>(ms % 60);
    time.hour = static_cast<uint16_t>(ms / 60);
    return time;
}

} // namespace plat
