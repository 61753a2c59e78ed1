#include "platform/filetime.h"
#include "platform/lasterror.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

using namespace plat;

namespace {

struct KnownTime {
    LocalTime time;
    uint64_t fileTime;
};

std::string Name(const LocalTime& t)
{
    char text[64];
    std::snprintf(text, sizeof(text), "Y%04uM%02uD%02u_%02u%02u%02u_%03u", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return text;
}

class FileTimeKnown : public ::testing::TestWithParam<KnownTime> {};

TEST_P(FileTimeKnown, ConvertsBothWays)
{
    const LocalTime& t = GetParam().time;
    EXPECT_EQ(LocalTimeToFileTime(t), GetParam().fileTime);
    const LocalTime back = FileTimeToLocalTime(GetParam().fileTime);
    EXPECT_EQ(back.year, t.year);
    EXPECT_EQ(back.month, t.month);
    EXPECT_EQ(back.day, t.day);
    EXPECT_EQ(back.hour, t.hour);
    EXPECT_EQ(back.minute, t.minute);
    EXPECT_EQ(back.second, t.second);
    EXPECT_EQ(back.millisecond, t.millisecond);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileTimeKnown,
    ::testing::Values(KnownTime{{1601, 1, 1, 0, 0, 0, 0}, 0ull},
                      KnownTime{{1970, 1, 1, 0, 0, 0, 0}, 116444736000000000ull},
                      KnownTime{{2000, 2, 29, 12, 34, 56, 789}, 125963012967890000ull},
                      KnownTime{{1900, 3, 1, 0, 0, 0, 1}, 94405824000010000ull},      // 1900 is no leap year
                      KnownTime{{1999, 12, 31, 23, 59, 59, 999}, 125911583999990000ull},
                      KnownTime{{2026, 12, 31, 23, 59, 59, 999}, 134432351999990000ull},
                      KnownTime{{2400, 2, 29, 6, 0, 0, 0}, 252190584000000000ull}),    // 2400 is one
    [](const auto& info) { return Name(info.param.time); });

// Every day from 1999 to 2101 converts to one day later than the day before
// and reads back as itself.
TEST(FileTimeTest, ConsecutiveDaysRoundTrip)
{
    uint64_t previous = LocalTimeToFileTime({1998, 12, 31, 7, 8, 9, 10});
    for (uint16_t year = 1999; year <= 2101; ++year) {
        for (uint16_t month = 1; month <= 12; ++month) {
            for (uint16_t day = 1; day <= 31; ++day) {
                const LocalTime t{year, month, day, 7, 8, 9, 10};
                tm probe{};
                probe.tm_year = year - 1900;
                probe.tm_mon = month - 1;
                probe.tm_mday = day;
                probe.tm_hour = 12;
                timegm(&probe);
                if (probe.tm_mday != day)
                    break;   // no such day in this month
                const uint64_t ft = LocalTimeToFileTime(t);
                ASSERT_EQ(ft - previous, 864000000000ull) << year << "-" << month << "-" << day;
                const LocalTime back = FileTimeToLocalTime(ft);
                ASSERT_EQ(back.year, year);
                ASSERT_EQ(back.month, month);
                ASSERT_EQ(back.day, day);
                previous = ft;
            }
        }
    }
}

TEST(FileTimeTest, NowIsLocalCalendarAtMillisecondResolution)
{
    time_t before = time(nullptr);
    const LocalTime now = GetLocalTime();
    tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_LT(now.millisecond, 1000);
    const uint64_t ft = LocalFileTimeNow();
    EXPECT_EQ(ft % 10000, 0u);
    // Local fields taken as they are: the file time is the UTC reading of
    // the local wall clock, i.e. shifted by the zone offset.
    const int64_t localSeconds = static_cast<int64_t>(before) + local.tm_gmtoff;
    const int64_t ftSeconds = static_cast<int64_t>(ft / 10000000ull) - 11644473600ll;
    EXPECT_NEAR(static_cast<double>(ftSeconds), static_cast<double>(localSeconds), 2.0);
}

class FileTimeInvalid : public ::testing::TestWithParam<LocalTime> {};

TEST_P(FileTimeInvalid, GivesZeroAndBadArgument)
{
    SetLastError(0);
    EXPECT_EQ(LocalTimeToFileTime(GetParam()), 0u);
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

INSTANTIATE_TEST_SUITE_P(Fields, FileTimeInvalid,
                         ::testing::Values(LocalTime{1600, 12, 31, 0, 0, 0, 0}, LocalTime{2000, 0, 1, 0, 0, 0, 0},
                                           LocalTime{2000, 13, 1, 0, 0, 0, 0}, LocalTime{1900, 2, 29, 0, 0, 0, 0},
                                           LocalTime{2001, 4, 31, 0, 0, 0, 0}, LocalTime{2000, 1, 0, 0, 0, 0, 0},
                                           LocalTime{2000, 1, 1, 24, 0, 0, 0}, LocalTime{2000, 1, 1, 0, 60, 0, 0},
                                           LocalTime{2000, 1, 1, 0, 0, 60, 0}, LocalTime{2000, 1, 1, 0, 0, 0, 1000}),
                         [](const auto& info) { return Name(info.param); });

} // namespace
