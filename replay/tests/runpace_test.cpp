// The player's choice between its stager and one thread, run by run.
#include "replay/runpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

using replay::CRunPace;
using std::chrono::microseconds;

// n runs, each the way the pace picks, each way taking its own time per
// block; the ways taken, 'S' for the stager and '1' for one thread.
std::string Runs(CRunPace& pace, size_t n, microseconds staged, microseconds oneThread)
{
    std::string ways;
    for (size_t i = 0; i < n; ++i) {
        const bool s = pace.NextStaged();
        ways += s ? 'S' : '1';
        pace.Ran(s, s ? staged : oneThread);
    }
    return ways;
}

// The runs at which the way changes, from the first run on.
std::vector<size_t> Changes(const std::string& ways)
{
    std::vector<size_t> changes;
    for (size_t i = 1; i < ways.size(); ++i)
        if (ways[i] != ways[i - 1])
            changes.push_back(i);
    return changes;
}

// The first 4 runs time each way, the stager first; then the runs go the
// faster way, and the probes of the other way come ever more rarely while
// they lose.
TEST(RunPace, KeepsToTheFasterWayAndProbesTheOtherEverMoreRarely)
{
    for (const auto& [staged, oneThread, faster] :
         {std::tuple{microseconds(9), microseconds(13), 'S'}, std::tuple{microseconds(40), microseconds(13), '1'}}) {
        CRunPace pace;
        const std::string ways = Runs(pace, 4000, staged, oneThread);
        EXPECT_EQ(ways.substr(0, 4), "SS11");
        // Each probe is two runs of the other way; from the end of one probe
        // to the end of the next: 32, 64, ... runs, then 1024 each.
        std::vector<size_t> probeEnds;
        for (size_t i = 5; i + 2 < ways.size(); ++i) {
            if (ways[i] != faster && ways[i - 1] == faster) {
                EXPECT_NE(ways[i + 1], faster) << "a probe of one run at " << i;
                EXPECT_EQ(ways[i + 2], faster) << "a probe of three runs at " << i;
                probeEnds.push_back(i + 1);
            }
        }
        std::vector<size_t> gaps;
        for (size_t i = 1; i < probeEnds.size(); ++i)
            gaps.push_back(probeEnds[i] - probeEnds[i - 1]);
        EXPECT_EQ(gaps, (std::vector<size_t>{64, 128, 256, 512, 1024, 1024})) << ways;
    }
}

// A way's first run after the other way is not counted: a stager woken
// from its sleep makes that run slow, and a probe judged by it alone would
// never find the stager faster.
TEST(RunPace, TheRunThatWakesAWayUpIsNotCounted)
{
    CRunPace pace;
    // One thread is faster at first; then the stager is, but only once awake.
    std::string ways = Runs(pace, 100, microseconds(20), microseconds(13));
    for (size_t i = 0; i < 500; ++i) {
        const bool s = pace.NextStaged();
        const bool wakes = s != (ways.back() == 'S');
        ways += s ? 'S' : '1';
        pace.Ran(s, wakes ? microseconds(80) : (s ? microseconds(9) : microseconds(13)));
    }
    const std::string last = ways.substr(ways.size() - 100);
    EXPECT_GE(std::count(last.begin(), last.end(), 'S'), 90) << ways;
}

// Other work takes the processors for a while, then leaves them: the runs
// go one thread at once, and back through the stager at the next probe.
TEST(RunPace, FollowsTheMachineWhenTheFasterWayTurnsSlowAndBack)
{
    CRunPace pace;
    Runs(pace, 64, microseconds(9), microseconds(13));
    const std::string busy = Runs(pace, 200, microseconds(60), microseconds(14));
    EXPECT_EQ(busy.substr(0, 2), "S1") << busy;   // one slow run, then one thread
    EXPECT_EQ(std::count(busy.begin(), busy.end(), 'S'), 1 + 2 * 2) << busy;   // and two probes

    const std::string quiet = Runs(pace, 400, microseconds(9), microseconds(13));
    const std::vector<size_t> changes = Changes(quiet);
    ASSERT_FALSE(changes.empty()) << quiet;
    // The busy time's two lost probes have stretched the next one to 256 runs.
    EXPECT_LE(changes.front(), 256u) << quiet;
    // Then the stager, but for the probes of one thread, often again.
    const std::string after = quiet.substr(changes.front() + 2, 100);
    EXPECT_LE(std::count(after.begin(), after.end(), '1'), 4) << quiet;
}

} // namespace
