// Whether and how a wait watches before it sleeps: the processor gauge's
// verdicts and the wait sites' watch times.
#include "platform/processorgauge.h"
#include "platform/spinwait.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace plat;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

struct JudgeCase {
    const char* name;
    double idle;   // processors
    int allowed;
    WatchKind verdict;
};

class GaugeJudge : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(GaugeJudge, VerdictOfOneSample)
{
    const JudgeCase& c = GetParam();
    CProcessorGauge gauge;
    EXPECT_EQ(gauge.Judge(c.idle, c.allowed, Clock::now()), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, GaugeJudge,
    ::testing::Values(JudgeCase{"AProcessorIdleSpins", 1.0, 4, WatchKind::Spin},
                      JudgeCase{"AQuietMachineSpins", 12.0, 15, WatchKind::Spin},
                      JudgeCase{"TwoBusyProcessorsYield", 0.6, 2, WatchKind::Yield},
                      JudgeCase{"BusyLoopsBesideThisProcessYield", 0.3, 4, WatchKind::Yield},
                      JudgeCase{"NoIdleTimeYields", 0.0, 15, WatchKind::Yield},
                      JudgeCase{"OneProcessorNeverWatches", 1.0, 1, WatchKind::None}),
    [](const ::testing::TestParamInfo<JudgeCase>& info) { return info.param.name; });

// After Spin turns into a lower verdict, Spin is held back for one period,
// then two, then four: a watch that used up the idle time it found is not
// let in again at once, and less often the more often it did so.
TEST(GaugeHold, SpinComesBackAfterAPauseThatDoublesEachTime)
{
    CProcessorGauge gauge;
    const auto period = CProcessorGauge::kPeriod;
    Clock::time_point now = Clock::now();
    auto sample = [&](bool idle) {
        now += period;
        return gauge.Judge(idle ? 2.0 : 0.0, 4, now);
    };
    for (int hold = 1; hold <= 4; hold *= 2) {
        ASSERT_EQ(sample(true), WatchKind::Spin);
        ASSERT_EQ(sample(false), WatchKind::Yield);
        // Held back for `hold` periods from the drop.
        for (int i = 1; i < hold; ++i)
            EXPECT_EQ(sample(true), WatchKind::Yield) << "hold of " << hold << ", period " << i;
    }
    EXPECT_EQ(sample(true), WatchKind::Spin);
}

TEST(GaugeHold, ASettledSpinForgetsThePause)
{
    CProcessorGauge gauge;
    Clock::time_point now = Clock::now();
    auto sample = [&](double idle) {
        now += CProcessorGauge::kPeriod;
        return gauge.Judge(idle, 4, now);
    };
    // Three drops in a row make the next hold eight periods.
    for (int drops = 0; drops < 3; ++drops) {
        while (sample(2.0) != WatchKind::Spin) {
        }
        sample(0.0);
    }
    while (sample(2.0) != WatchKind::Spin) {
    }
    for (int i = 1; i < CProcessorGauge::kSettledPeriods; ++i)
        ASSERT_EQ(sample(2.0), WatchKind::Spin);
    // Settled: the next drop holds Spin back for one period only.
    ASSERT_EQ(sample(0.0), WatchKind::Yield);
    EXPECT_EQ(sample(2.0), WatchKind::Spin);
}

TEST(SpinSite, WatchesAsTheProcessorsAllow)
{
    const CSpinSite site;
    EXPECT_EQ(site.For(WatchKind::None).kind, WatchKind::None);
    const Watch yield = site.For(WatchKind::Yield);
    EXPECT_EQ(yield.kind, WatchKind::Yield);
    EXPECT_EQ(yield.time, kLongestYieldingWatch);
    const Watch spin = site.For(WatchKind::Spin);
    EXPECT_EQ(spin.kind, WatchKind::Spin);
    EXPECT_EQ(spin.time, kLongestWatch);
}

// A place whose waits last milliseconds (the card at line rate) stops
// watching after a few of them; a few short waits bring the watch back.
TEST(SpinSite, LongWaitsStopTheWatchAndShortOnesBringItBack)
{
    CSpinSite site;
    int longWaits = 0;
    while (site.For(WatchKind::Spin).kind != WatchKind::None) {
        site.Waited(std::chrono::milliseconds(4));
        ASSERT_LE(++longWaits, 12);
    }
    for (int i = 0; i < 40; ++i)
        site.Waited(std::chrono::milliseconds(4));
    int shortWaits = 0;
    while (site.For(WatchKind::Spin).kind == WatchKind::None) {
        site.Waited(microseconds(5));
        ASSERT_LE(++shortWaits, 12);
    }
}

// Waits that are mostly short with a long one now and then (a stager
// between its runs of blocks) keep the watch; three long ones in every
// four stop it.
TEST(SpinSite, WaitsShortOftenEnoughKeepTheWatch)
{
    CSpinSite site;
    for (int i = 0; i < 200; ++i)
        site.Waited(i % 5 == 4 ? std::chrono::milliseconds(1) : microseconds(10));
    EXPECT_EQ(site.For(WatchKind::Spin).kind, WatchKind::Spin);
    for (int i = 0; i < 200; ++i)
        site.Waited(i % 4 < 3 ? std::chrono::milliseconds(1) : microseconds(10));
    EXPECT_EQ(site.For(WatchKind::Spin).kind, WatchKind::None) << "three long waits in four";
}

} // namespace
