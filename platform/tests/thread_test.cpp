#include "platform/lasterror.h"
#include "platform/taskthread.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace plat;

namespace {

int CurrentNice()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// The system's tools show the thread by its name, cut to 15 characters.
TEST(ThreadTest, AStartedThreadCarriesItsName)
{
    CThread thread;
    std::string seen;
    ASSERT_TRUE(thread.Start([&] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
        return 0u;
    }, ThreadPriority::Normal, "vorn monitor of the card"));
    thread.Join();
    EXPECT_EQ(seen, "vorn monitor of");
}

TEST(ThreadTest, RunsBodyAndKeepsExitCode)
{
    CThread thread;
    EXPECT_FALSE(thread.Running());
    std::atomic<bool> ran{false};
    ASSERT_TRUE(thread.Start([&] { ran = true; return 1234u; }, ThreadPriority::Normal));
    EXPECT_TRUE(thread.Running());
    thread.Join();
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(thread.Running());
    EXPECT_EQ(thread.ExitCode(), 1234u);
    // A joined thread object can be started again.
    ASSERT_TRUE(thread.Start([] { return 7u; }, ThreadPriority::Lowest));
    thread.Join();
    EXPECT_EQ(thread.ExitCode(), 7u);
}

TEST(ThreadTest, SecondStartWhileRunningFails)
{
    CThread thread;
    std::atomic<bool> release{false};
    ASSERT_TRUE(thread.Start([&] { while (!release) std::this_thread::yield(); return 0u; },
                             ThreadPriority::Normal));
    SetLastError(0);
    EXPECT_FALSE(thread.Start([] { return 1u; }, ThreadPriority::Normal));
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    release = true;
}

TEST(ThreadTest, DestructorJoins)
{
    std::atomic<bool> finished{false};
    {
        CThread thread;
        ASSERT_TRUE(thread.Start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
            return 0u;
        }, ThreadPriority::Normal));
    }
    EXPECT_TRUE(finished.load());
}

struct PriorityCase {
    const char* name;
    ThreadPriority priority;
    int nice;
};

class ThreadPriorityTest : public ::testing::TestWithParam<PriorityCase> {};

// Each priority starts its thread whether or not the system grants it; a
// granted priority shows as the thread's own nice value, and a lower one
// (higher nice) is always granted.
TEST_P(ThreadPriorityTest, AppliedBestEffort)
{
    const int processNice = CurrentNice();
    CThread thread;
    std::atomic<int> seenNice{99};
    ASSERT_TRUE(thread.Start([&] { seenNice = CurrentNice(); return 0u; }, GetParam().priority));
    thread.Join();
    EXPECT_EQ(thread.Priority(), GetParam().priority);
    if (thread.PriorityGranted()) {
        EXPECT_EQ(seenNice.load(), GetParam().nice);
    } else {
        EXPECT_EQ(seenNice.load(), processNice) << "a refused priority leaves the inherited nice value";
    }
    if (GetParam().nice >= processNice) {
        EXPECT_TRUE(thread.PriorityGranted());
    }
    EXPECT_EQ(CurrentNice(), processNice) << "the starting thread keeps its own priority";
}

INSTANTIATE_TEST_SUITE_P(Priorities, ThreadPriorityTest,
                         ::testing::Values(PriorityCase{"Lowest", ThreadPriority::Lowest, 10},
                                           PriorityCase{"Normal", ThreadPriority::Normal, 0},
                                           PriorityCase{"AboveNormal", ThreadPriority::AboveNormal, -5},
                                           PriorityCase{"Highest", ThreadPriority::Highest, -10}),
                         [](const auto& info) { return std::string(info.param.name); });

// A task thread runs its tasks one at a time, in order, all on the one
// thread it made at the first: Run waits for the task before, Join for the
// last.
TEST(TaskThread, RunsTasksOneAtATimeOnOneThread)
{
    plat::CTaskThread tasks;
    std::mutex lock;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(tasks.Run([&, i] {
            if (++running > 1)
                overlapped = true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            {
                std::lock_guard<std::mutex> guard(lock);
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            }
            --running;
        }, ThreadPriority::Normal));
    }
    tasks.Join();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    for (const std::thread::id& id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

} // namespace
