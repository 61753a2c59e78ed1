#include "platform/beep.h"
#include "platform/beepplayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace plat;

namespace {

TEST(BeepTest, EveryBeepIsRecordedWhileSilent)
{
    ClearRecordedBeeps();
    Beep(1500, 100);
    Beep(500, 200);
    Beep(1500, 100);
    const std::vector<BeepRecord> beeps = RecordedBeeps();
    ASSERT_EQ(beeps.size(), 3u);
    EXPECT_EQ(beeps[0].frequency, 1500u);
    EXPECT_EQ(beeps[0].durationMs, 100u);
    EXPECT_EQ(beeps[1].frequency, 500u);
    EXPECT_EQ(beeps[1].durationMs, 200u);
    EXPECT_EQ(beeps[2].frequency, 1500u);
    ClearRecordedBeeps();
    EXPECT_TRUE(RecordedBeeps().empty());
}

TEST(BeepTest, BeepsFromManyThreadsAreAllRecorded)
{
    ClearRecordedBeeps();
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i)
                Beep(1000 + t, 60000);   // a minute-long tone must not hold anyone up
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<BeepRecord> beeps = RecordedBeeps();
    EXPECT_EQ(beeps.size(), 1000u);
    size_t perThread[4] = {};
    for (const BeepRecord& beep : beeps) {
        ASSERT_GE(beep.frequency, 1000u);
        ASSERT_LT(beep.frequency, 1004u);
        ++perThread[beep.frequency - 1000];
    }
    for (size_t count : perThread)
        EXPECT_EQ(count, 250u);
    ClearRecordedBeeps();
}

// A session that beeps on every buffer-ready report, for hours: the record
// keeps the latest beeps in order and takes no more room for them.
TEST(BeepTest, RecordKeepsTheLatestBeepsInOrderOnceFull)
{
    ClearRecordedBeeps();
    const uint32_t total = static_cast<uint32_t>(kRecordedBeepCapacity) + 1000;
    for (uint32_t i = 0; i < total; ++i)
        Beep(10000 + i, 100);
    const std::vector<BeepRecord> beeps = RecordedBeeps();
    ASSERT_EQ(beeps.size(), kRecordedBeepCapacity);
    for (size_t i = 0; i < beeps.size(); ++i)
        ASSERT_EQ(beeps[i].frequency, 10000 + 1000 + i) << "beep " << i << " of the record";

    // Cleared after a wrap, the record starts again from its next beep.
    ClearRecordedBeeps();
    Beep(700, 1);
    const std::vector<BeepRecord> after = RecordedBeeps();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].frequency, 700u);
    ClearRecordedBeeps();
}

// A tone output that plays nothing until the test lets it, and remembers
// what it was asked to play.
class CGatedTone : public CToneOutput {
public:
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        bool bOpen = false;          // false: Play blocks
        bool bDeviceOk = true;       // false: Play fails as with no sound device
        int nStarted = 0;
        std::vector<BeepRecord> played;
    };
    explicit CGatedTone(Shared* shared) : m_shared(shared) {}
    bool Play(uint32_t frequency, uint32_t durationMs) override
    {
        std::unique_lock<std::mutex> lock(m_shared->lock);
        ++m_shared->nStarted;
        m_shared->changed.notify_all();
        if (!m_shared->bDeviceOk)
            return false;
        m_shared->changed.wait(lock, [this] { return m_shared->bOpen; });
        m_shared->played.push_back({frequency, durationMs});
        return true;
    }

private:
    Shared* m_shared;
};

class BeepPlayerTest : public ::testing::Test {
protected:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_shared.lock);
        m_shared.bOpen = true;
        m_shared.changed.notify_all();
    }
    bool AwaitStarted(int n)
    {
        std::unique_lock<std::mutex> lock(m_shared.lock);
        return m_shared.changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_shared.nStarted >= n; });
    }
    CGatedTone::Shared m_shared;
};

// While a tone is playing, Enqueue still returns at once; the queue takes
// its length of tones and drops the rest; the queued ones play in order.
TEST_F(BeepPlayerTest, FullQueueDropsWithoutWaiting)
{
    CBeepPlayer player(std::make_unique<CGatedTone>(&m_shared), 2, std::chrono::milliseconds(1000));
    EXPECT_TRUE(player.Enqueue({100, 1}));
    ASSERT_TRUE(AwaitStarted(1));  // the player is now stuck in the first tone
    EXPECT_TRUE(player.Enqueue({200, 2}));
    EXPECT_TRUE(player.Enqueue({300, 3}));
    EXPECT_FALSE(player.Enqueue({400, 4}));
    EXPECT_FALSE(player.Enqueue({500, 5}));
    EXPECT_EQ(player.Dropped(), 2u);
    Open();
    ASSERT_TRUE(player.WaitIdle(std::chrono::seconds(5)));
    std::lock_guard<std::mutex> lock(m_shared.lock);
    ASSERT_EQ(m_shared.played.size(), 3u);
    EXPECT_EQ(m_shared.played[0].frequency, 100u);
    EXPECT_EQ(m_shared.played[1].frequency, 200u);
    EXPECT_EQ(m_shared.played[2].frequency, 300u);
}

// A failed device open silences the player for the retry interval: the tones
// in that time are dropped without touching the device; afterwards it tries
// again.
TEST_F(BeepPlayerTest, MissingDeviceIsRetriedAfterInterval)
{
    m_shared.bDeviceOk = false;
    m_shared.bOpen = true;
    CBeepPlayer player(std::make_unique<CGatedTone>(&m_shared), 4, std::chrono::milliseconds(50));
    EXPECT_TRUE(player.Enqueue({100, 1}));
    ASSERT_TRUE(player.WaitIdle(std::chrono::seconds(5)));
    EXPECT_FALSE(player.Enqueue({200, 2}));
    EXPECT_FALSE(player.Enqueue({300, 3}));
    {
        std::lock_guard<std::mutex> lock(m_shared.lock);
        EXPECT_EQ(m_shared.nStarted, 1);
        m_shared.bDeviceOk = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(player.Enqueue({400, 4}));
    ASSERT_TRUE(player.WaitIdle(std::chrono::seconds(5)));
    std::lock_guard<std::mutex> lock(m_shared.lock);
    ASSERT_EQ(m_shared.played.size(), 1u);
    EXPECT_EQ(m_shared.played[0].frequency, 400u);
}

TEST_F(BeepPlayerTest, DestroyedWhilePlayingDropsTheQueue)
{
    std::thread opener;
    {
        CBeepPlayer player(std::make_unique<CGatedTone>(&m_shared), 4, std::chrono::milliseconds(1000));
        player.Enqueue({100, 1});
        ASSERT_TRUE(AwaitStarted(1));
        player.Enqueue({200, 2});
        // The tone in progress ends only after the destructor has begun.
        opener = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Open();
        });
    }
    opener.join();
    std::lock_guard<std::mutex> lock(m_shared.lock);
    EXPECT_EQ(m_shared.played.size(), 1u);
}

} // namespace
