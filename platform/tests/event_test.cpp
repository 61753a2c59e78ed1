#include "platform/event.h"
#include "platform/lasterror.h"
#include "platform/spinwait.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace plat;

namespace {

// Closes its events at the end of a test.
class EventTest : public ::testing::Test {
protected:
    EventHandle Make(bool manualReset)
    {
        EventHandle handle = CreateEvent(manualReset);
        EXPECT_NE(handle, 0u);
        m_handles.push_back(handle);
        return handle;
    }
    void TearDown() override
    {
        for (EventHandle handle : m_handles)
            if (IsEvent(handle))
                CloseEvent(handle);
    }
    // Waits (bounded) until n threads sleep on the event.
    static bool AwaitWaiters(EventHandle event, size_t n)
    {
        for (int i = 0; i < 2000; ++i) {
            if (EventWaiterCount(event) >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Rounds of: pause(round), Set of there, and a wait for the partner
    // thread's Set of back once it has taken there; the waits that timed
    // out (the rounds stop at the first).
    static int HandOffFailures(EventHandle there, EventHandle back, int rounds,
                               const std::function<void(int)>& pause)
    {
        std::atomic<int> failures{0};
        std::thread partner([&] {
            for (int i = 0; i < rounds; ++i) {
                if (WaitForEvent(there, 5000) != 0) {
                    ++failures;
                    return;
                }
                SetEvent(back);
            }
        });
        for (int i = 0; i < rounds && failures.load() == 0; ++i) {
            pause(i);
            SetEvent(there);
            if (WaitForEvent(back, 5000) != 0)
                ++failures;
        }
        partner.join();
        return failures.load();
    }
    std::vector<EventHandle> m_handles;
};

TEST_F(EventTest, ManualResetStaysSignalledUntilReset)
{
    EventHandle event = Make(true);
    EXPECT_EQ(WaitForEvent(event, 0), kWaitTimeout) << "created not signalled";
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForEvent(event, 0), 0u);
    EXPECT_EQ(WaitForEvent(event, 0), 0u) << "a wait does not consume a manual-reset event";
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForEvent(event, 0), kWaitTimeout);
}

TEST_F(EventTest, AutoResetIsConsumedByOneWait)
{
    EventHandle event = Make(false);
    EXPECT_EQ(WaitForEvent(event, 0), kWaitTimeout) << "created not signalled";
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(SetEvent(event));  // a second Set of a signalled event changes nothing
    EXPECT_EQ(WaitForEvent(event, 0), 0u);
    EXPECT_EQ(WaitForEvent(event, 0), kWaitTimeout);
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForEvent(event, 0), kWaitTimeout) << "Reset clears a pending Set";
}

TEST_F(EventTest, ShortTimeOutReturns258AfterTheTimeOut)
{
    EventHandle events[2] = {Make(false), Make(true)};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForAnyEvent(events, 2, 30), 258u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(EventWaiterCount(events[0]), 0u) << "a timed-out waiter is unregistered";
}

TEST_F(EventTest, WaitForAnyReturnsLowestSignalledIndex)
{
    EventHandle manual = Make(true);
    EventHandle autoA = Make(false);
    EventHandle autoB = Make(false);
    EventHandle list[3] = {autoA, manual, autoB};
    SetEvent(autoB);
    SetEvent(manual);
    EXPECT_EQ(WaitForAnyEvent(list, 3, 0), 1u);
    EXPECT_EQ(WaitForEvent(autoB, 0), 0u) << "only the returned event is consumed";
    SetEvent(autoB);
    SetEvent(autoA);
    EXPECT_EQ(WaitForAnyEvent(list, 3, 0), 0u);
    EXPECT_EQ(WaitForAnyEvent(list, 3, 0), 1u);
    ResetEvent(manual);
    EXPECT_EQ(WaitForAnyEvent(list, 3, 0), 2u);
    EXPECT_EQ(WaitForAnyEvent(list, 3, 0), kWaitTimeout);
}

TEST_F(EventTest, SleepingMultiWaiterGetsIndexOfTheSetEvent)
{
    EventHandle list[3] = {Make(false), Make(false), Make(true)};
    std::atomic<uint32_t> result{kWaitFailed - 1};
    std::thread waiter([&] { result = WaitForAnyEvent(list, 3, 5000); });
    ASSERT_TRUE(AwaitWaiters(list[2], 1));
    SetEvent(list[2]);
    waiter.join();
    EXPECT_EQ(result.load(), 2u);
    EXPECT_EQ(EventWaiterCount(list[0]), 0u);
}

// Every Set of an auto-reset event releases exactly one of several sleeping
// waiters, whether they wait on it alone or together with other events; two
// quick Sets release two waiters and are not merged into one.
TEST_F(EventTest, AutoResetReleasesOneWaiterPerSet)
{
    EventHandle shared = Make(false);
    EventHandle stop = Make(true);
    constexpr int kWaiters = 6;
    std::atomic<int> woken{0};
    std::atomic<int> wrongIndex{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&, i] {
            EventHandle multi[2] = {stop, shared};
            const uint32_t result = (i % 2 == 0) ? WaitForAnyEvent(multi, 2, 10000)
                                                 : (WaitForEvent(shared, 10000) == 0 ? 1u : kWaitFailed);
            if (result == 1)
                ++woken;
            else if (result != 0)
                ++wrongIndex;
        });
    }
    ASSERT_TRUE(AwaitWaiters(shared, kWaiters));
    SetEvent(shared);
    SetEvent(shared);
    EXPECT_EQ(EventWaiterCount(shared), size_t(kWaiters - 2)) << "each Set hands over at once";
    for (int i = 0; i < 2000 && woken.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woken.load(), 2);
    EXPECT_EQ(WaitForEvent(shared, 0), kWaitTimeout) << "both Sets were handed to waiters";

    // The rest: the multi-waiters leave through the manual stop event, the
    // single waiters through one Set each.
    SetEvent(stop);
    EXPECT_EQ(EventWaiterCount(stop), 0u);
    const int singlesLeft = static_cast<int>(EventWaiterCount(shared));
    for (int i = 0; i < singlesLeft; ++i)
        SetEvent(shared);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrongIndex.load(), 0);
    EXPECT_EQ(woken.load(), 2 + singlesLeft);
}

TEST_F(EventTest, ManualResetReleasesEverySleepingWaiter)
{
    EventHandle gate = Make(true);
    EventHandle other = Make(false);
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            EventHandle list[2] = {other, gate};
            if (WaitForAnyEvent(list, 2, 5000) == 1)
                ++released;
        });
    ASSERT_TRUE(AwaitWaiters(gate, 4));
    SetEvent(gate);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(released.load(), 4);
    EXPECT_EQ(WaitForEvent(gate, 0), 0u);
}

// Two threads hand a token back and forth through two auto-reset events: no
// Set may be lost or doubled over many rounds.
TEST_F(EventTest, PingPongLosesNoSet)
{
    EventHandle ping = Make(false);
    EventHandle pong = Make(false);
    EXPECT_EQ(HandOffFailures(ping, pong, 5000, [](int) {}), 0);
    EXPECT_EQ(WaitForEvent(ping, 0), kWaitTimeout);
    EXPECT_EQ(WaitForEvent(pong, 0), kWaitTimeout);
}

// Four threads take work from one auto-reset event while it is set again
// and again, some of them watching it, some asleep on it, some looking
// without waiting: each Set is taken exactly once.
TEST_F(EventTest, EachSetOfAnAutoResetEventIsTakenOnceAmongWatchersAndSleepers)
{
    EventHandle work = Make(false);
    EventHandle taken = Make(false);
    EventHandle stop = Make(true);
    constexpr int kSets = 4000;
    constexpr int kTakers = 4;
    std::atomic<int> takes{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < kTakers; ++t)
        takers.emplace_back([&, t] {
            EventHandle list[2] = {stop, work};
            for (int turn = 0;; ++turn) {
                // A poll now and then, a long sleep on the other turns.
                const uint32_t limit = (turn + t) % 3 == 0 ? 0 : 5000;
                const uint32_t result = WaitForAnyEvent(list, 2, limit);
                if (result == 1) {
                    ++takes;
                    SetEvent(taken);
                } else if (result != kWaitTimeout) {
                    return;
                }
            }
        });
    int unanswered = 0;
    for (int i = 0; i < kSets && unanswered == 0; ++i) {
        SetEvent(work);
        if (WaitForEvent(taken, 5000) != 0)
            ++unanswered;
    }
    SetEvent(stop);
    for (std::thread& taker : takers)
        taker.join();
    EXPECT_EQ(unanswered, 0) << "a Set was lost";
    EXPECT_EQ(takes.load(), kSets) << "each Set is taken exactly once";
    EXPECT_EQ(WaitForEvent(work, 0), kWaitTimeout);
}

// The Sets come after pauses around the time a wait watches its event before
// it falls asleep, so that some land just as the waiter goes from watching
// to sleeping: none is left unseen while the waiter sleeps on.
TEST_F(EventTest, ASetAsTheWaiterFallsAsleepWakesIt)
{
    EventHandle work = Make(false);
    EventHandle taken = Make(false);
    const auto watch = std::chrono::microseconds(kLongestWatch);
    // Pauses from none to twice the watch, in 61 steps.
    const int failures = HandOffFailures(work, taken, 3000, [watch](int round) {
        const auto pauseEnd = std::chrono::steady_clock::now() + watch * (round % 61) / 30;
        while (std::chrono::steady_clock::now() < pauseEnd)
            CpuRelax();
    });
    EXPECT_EQ(failures, 0) << "a Set was left unseen by a sleeping waiter";
}

// A Set that comes just as a wait with a short time limit gives up is
// taken by that wait or left signalled for the next one: never granted to
// a wait that then reports its time-out.
TEST_F(EventTest, ASetAsTheWaitTimesOutIsNeverLost)
{
    EventHandle go = Make(false);
    EventHandle work = Make(false);
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int round = 0; !done.load(); ++round) {
            if (WaitForEvent(go, 100) != 0)
                continue;
            // Around the 1 ms time limit: from 0.8 to 1.2 ms.
            const auto setAt = std::chrono::steady_clock::now() + std::chrono::microseconds(800 + (round * 37) % 400);
            while (std::chrono::steady_clock::now() < setAt)
                CpuRelax();
            SetEvent(work);
        }
    });
    int lost = 0;
    for (int round = 0; round < 400 && lost == 0; ++round) {
        SetEvent(go);
        if (WaitForEvent(work, 1) == kWaitTimeout) {
            if (WaitForEvent(work, 5000) != 0)
                ++lost;
        }
    }
    done = true;
    setter.join();
    EXPECT_EQ(lost, 0) << "a Set went to a wait that reported its time-out";
    EXPECT_EQ(WaitForEvent(work, 0), kWaitTimeout) << "no Set was taken twice";
}

// A handle used after its event is closed, also while other threads set and
// reset it, never reaches the events made after it.
TEST_F(EventTest, AClosedHandleNeverReachesALaterEvent)
{
    std::atomic<bool> done{false};
    std::atomic<EventHandle> current{0};
    std::thread user([&] {
        while (!done.load()) {
            const EventHandle event = current.load();
            SetEvent(event);
            ResetEvent(event);
            SetEvent(event);
        }
    });
    int wronglySignalled = 0;
    for (int i = 0; i < 3000; ++i) {
        const EventHandle old = CreateEvent(false);
        current = old;
        std::this_thread::yield();
        CloseEvent(old);
        const EventHandle fresh = CreateEvent(false);
        if (WaitForEvent(fresh, 0) == 0)
            ++wronglySignalled;
        CloseEvent(fresh);
    }
    done = true;
    user.join();
    EXPECT_EQ(wronglySignalled, 0);
}

struct BadWaitCase {
    const char* name;
    int handleKind;   // 0: handle 0, 1: closed handle, 2: never created, 3: count 0
    uint32_t error;
};

class EventBadWait : public EventTest, public ::testing::WithParamInterface<BadWaitCase> {};

TEST_P(EventBadWait, FailsWithLastError)
{
    EventHandle good = Make(false);
    SetEvent(good);
    EventHandle closed = CreateEvent(false);
    CloseEvent(closed);
    EventHandle bad = 0;
    size_t count = 2;
    switch (GetParam().handleKind) {
    case 0: bad = 0; break;
    case 1: bad = closed; break;
    case 2: bad = 0x7FFFFFF0u; break;
    case 3: bad = good; count = 0; break;
    }
    EventHandle list[2] = {good, bad};
    SetLastError(0);
    EXPECT_EQ(WaitForAnyEvent(list, count, 100), kWaitFailed);
    EXPECT_EQ(GetLastError(), GetParam().error);
    EXPECT_EQ(WaitForEvent(good, 0), 0u) << "a failed wait consumes nothing";
    if (GetParam().handleKind != 3) {
        for (auto call : {SetEvent, ResetEvent, CloseEvent}) {
            SetLastError(0);
            EXPECT_FALSE(call(bad));
            EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
        }
        EXPECT_FALSE(IsEvent(bad));
        SetLastError(0);
        EXPECT_EQ(WaitForEvent(bad, 0), kWaitFailed);
        EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    }
}

INSTANTIATE_TEST_SUITE_P(Handles, EventBadWait,
                         ::testing::Values(BadWaitCase{"Zero", 0, kErrorInvalidHandle},
                                           BadWaitCase{"Closed", 1, kErrorInvalidHandle},
                                           BadWaitCase{"Unknown", 2, kErrorInvalidHandle},
                                           BadWaitCase{"CountZero", 3, kErrorInvalidParameter}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventTest, TooManyHandlesIsABadArgument)
{
    std::vector<EventHandle> list(kMaxWaitEvents + 1, Make(false));
    SetLastError(0);
    EXPECT_EQ(WaitForAnyEvent(list.data(), list.size(), 0), kWaitFailed);
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    EXPECT_EQ(WaitForAnyEvent(list.data(), kMaxWaitEvents, 0), kWaitTimeout);
}

TEST_F(EventTest, ClosedHandleNumberIsNotReusedSoon)
{
    EventHandle first = CreateEvent(false);
    ASSERT_TRUE(CloseEvent(first));
    EventHandle second = Make(false);
    EXPECT_NE(second, first);
    EXPECT_FALSE(IsEvent(first));
    EXPECT_TRUE(IsEvent(second));
}

// At most 65536 events live at once: one more fails with its error and
// leaves the others as they were; a close makes room again.
TEST_F(EventTest, AFullTableRefusesANewEventUntilOneCloses)
{
    std::vector<EventHandle> events;
    EventHandle refused = 1;
    SetLastError(0);
    for (size_t i = 0; i <= 65536 && refused != 0; ++i) {
        refused = CreateEvent(false);
        if (refused != 0)
            events.push_back(refused);
    }
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(GetLastError(), kErrorTooManyHandles);
    EXPECT_LE(events.size(), 65536u);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(SetEvent(events.back()));
    EXPECT_EQ(WaitForEvent(events.back(), 0), 0u) << "the live events still work";
    ASSERT_TRUE(CloseEvent(events.front()));
    const EventHandle again = CreateEvent(true);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, events.front());
    for (size_t i = 1; i < events.size(); ++i)
        CloseEvent(events[i]);
    CloseEvent(again);
}

// A thread asleep on an event that another thread closes returns
// kWaitFailed with kErrorInvalidHandle instead of sleeping forever, also
// when it waits on other events too.
TEST_F(EventTest, CloseWakesItsWaitersWithFailure)
{
    EventHandle other = Make(false);
    EventHandle doomed = CreateEvent(false);
    std::atomic<uint32_t> single{0}, multi{0}, error{0};
    std::thread a([&] { single = WaitForEvent(doomed, kInfinite); });
    std::thread b([&] {
        EventHandle list[2] = {other, doomed};
        multi = WaitForAnyEvent(list, 2, kInfinite);
        error = GetLastError();
    });
    ASSERT_TRUE(AwaitWaiters(doomed, 2));
    ASSERT_TRUE(CloseEvent(doomed));
    a.join();
    b.join();
    EXPECT_EQ(single.load(), kWaitFailed);
    EXPECT_EQ(multi.load(), kWaitFailed);
    EXPECT_EQ(error.load(), kErrorInvalidHandle);
    EXPECT_EQ(EventWaiterCount(other), 0u) << "the failed waiter left its other events";
}

TEST_F(EventTest, DuplicateHandleInListReportsLowestIndex)
{
    EventHandle event = Make(false);
    EventHandle other = Make(false);
    EventHandle list[3] = {other, event, event};
    std::atomic<uint32_t> result{0};
    std::thread waiter([&] { result = WaitForAnyEvent(list, 3, 5000); });
    ASSERT_TRUE(AwaitWaiters(event, 1));
    SetEvent(event);
    waiter.join();
    EXPECT_EQ(result.load(), 1u);
    EXPECT_EQ(WaitForEvent(event, 0), kWaitTimeout);
}

} // namespace
