// The card as a whole: its own clock thread, options from the environment,
// the DMA fault, the default card.
#include "cardsim/tests/cardfixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace cardsim::test {
namespace {

using CardTest = CardFixture;

TEST_F(CardTest, ClockThreadRunsTheCardWithoutAdvance) {
    SimCardOptions options;   // clock on
    options.bytesPerSecond = 0;
    Make(options);
    StartRecording();
    EnableInterrupts(0x4000);   // only the transfer-complete interrupt
    Control2(cw2 | 0x14);
    std::vector<uint8_t> file;
    for (int block = 0; block < 32; ++block) {
        Wr(kMasterWriteAddress, CFakeHost::kBusBase);
        Wr(kMasterWriteTransferCount, 0x10000);
        Wr(kBusMasterControlStatus, (Rd(kBusMasterControlStatus) & 0xFF00) | 0x400);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!host.Line() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        ASSERT_TRUE(host.Line()) << "block " << block;
        ASSERT_EQ(Acknowledge() & icsr::kWriteDoneStatus, icsr::kWriteDoneStatus);
        file.insert(file.end(), host.Memory(), host.Memory() + 0x10000);
    }
    EXPECT_TRUE(IsCountingRun(file, 0xA0000000));
}

// The clock thread comes only when the card has work of its own: while a
// stream records, while a report waits to be repeated; an idle card (a
// program that is open but records nothing, or closed) is never ticked.
TEST_F(CardTest, ClockSleepsWhileNothingIsDue) {
    using namespace std::chrono_literals;
    SimCardOptions options;   // clock on, 256000 bytes per second
    Make(options);
    std::this_thread::sleep_for(20ms);   // the first tick, at start
    const uint64_t idle = card->ClockTicks();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(card->ClockTicks(), idle) << "an idle card was ticked";

    StartRecording();
    std::this_thread::sleep_for(100ms);
    const uint64_t recording = card->ClockTicks();
    EXPECT_GT(recording, idle + 10) << "a recording stream was not ticked";

    StopRecording();
    std::this_thread::sleep_for(20ms);
    const uint64_t stopped = card->ClockTicks();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(card->ClockTicks(), stopped) << "the card was ticked after the recording stopped";
}

TEST_F(CardTest, ClockComesByForAReportRepeat) {
    using namespace std::chrono_literals;
    SimCardOptions options;
    options.bytesPerSecond = 0;      // the stream is ready at once and stays so
    options.reportRepeatUs = 20000;
    Make(options);
    StartRecording();
    const uint32_t first = Status(0x0E000000) & 0xFFFF;
    const uint64_t ticks = card->ClockTicks();
    std::this_thread::sleep_for(300ms);
    const uint32_t reports = (Status(0x0E000000) & 0xFFFF) - first;
    EXPECT_GE(reports, 5u) << "the undrained stream's report was not repeated";
    // A full receive buffer at the unlimited rate has no input word due:
    // only the repeats (one per 20 ms) bring the clock.
    EXPECT_LT(card->ClockTicks() - ticks, 100u);
}

TEST_F(CardTest, FaultDmaNeverCompletesUntilCleared) {
    StartRecording();
    card->Advance(MicrosecondsFor(0x1000));
    Control2(cw2 | 0x14);
    card->SetCompleteDma(false);
    std::memset(host.Memory(), 0xEE, 0x1000);
    EXPECT_FALSE(DmaRead(0x1000, CFakeHost::kBusBase, 20));
    EXPECT_EQ(Rd(kMasterWriteTransferCount), 0x1000u);
    EXPECT_EQ(host.Memory()[0], 0xEE);
    card->SetCompleteDma(true);
    card->Advance(0);
    EXPECT_TRUE(Rd(kInterruptControlStatus) & icsr::kWriteDoneStatus);
    std::vector<uint8_t> bytes(host.Memory(), host.Memory() + 0x1000);
    EXPECT_TRUE(IsCountingRun(bytes, 0xA0000000));
}

// A host that calls back into the card from its interrupt-line and bus
// callbacks: a card that still held its mutex there would deadlock.
class CReentrantHost : public CFakeHost {
public:
    CSimCard* card = nullptr;
    uint32_t base = 0;
    int lineCalls = 0;
    int busCalls = 0;
    void SetInterruptLine(bool asserted) override {
        if (card)
            (void)card->InterruptLine();
        ++lineCalls;
        CFakeHost::SetInterruptLine(asserted);
    }
    bool BusWrite(uint32_t address, const void* data, uint32_t length) override {
        if (card)
            (void)card->ReadPort(base + kInterruptControlStatus);
        ++busCalls;
        return CFakeHost::BusWrite(address, data, length);
    }
};

// Aborts the test program if the scope is not left in time.
class CWatchdog {
public:
    explicit CWatchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_bDone; })) {
                  std::fprintf(stderr, "deadlock: the card called the host with its mutex held\n");
                  std::abort();
              }
          }) {}
    ~CWatchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    std::thread m_thread;
};

TEST_F(CardTest, HostCallbacksRunWithoutTheCardLocked) {
    CWatchdog watchdog(std::chrono::seconds(10));
    CReentrantHost reentrant;
    reentrant.card = card.get();
    reentrant.base = base;
    card->AttachHost(&reentrant);
    StartRecording();
    card->Advance(MicrosecondsFor(0x1000));
    Control2(cw2 | 0x14);
    Wr(kMasterWriteAddress, CFakeHost::kBusBase);
    Wr(kMasterWriteTransferCount, 0x1000);
    Wr(kBusMasterControlStatus, 0x400);
    card->Advance(0);
    EXPECT_TRUE(reentrant.Line());
    EXPECT_EQ(Acknowledge(), icsr::kWriteDoneStatus);
    EXPECT_GE(reentrant.busCalls, 1);
    EXPECT_GE(reentrant.lineCalls, 3);   // attach, asserted, released
    card->AttachHost(&host);
}

// A host that takes its time over one lowering of the line.
class CSlowLineHost : public CFakeHost {
public:
    std::atomic<bool> slowNext{false};
    std::atomic<bool> inside{false};
    void SetInterruptLine(bool asserted) override {
        if (!asserted && slowNext.exchange(false)) {
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        CFakeHost::SetInterruptLine(asserted);
    }
};

// An interrupt routine acknowledges and then asks whether the line is still
// up: a register access must not return before the host knows the level it
// leaves, even while another thread's delivery of that level is under way.
TEST_F(CardTest, ARegisterAccessReturnsOnceTheHostKnowsTheLine) {
    CSlowLineHost slow;
    card->AttachHost(&slow);
    EnableInterrupts(0x1F00);   // byte 3 of incoming mailbox 4
    card->CardWriteIncomingMailboxByte(4, 3, 0x14);
    ASSERT_TRUE(slow.Line());
    slow.slowNext = true;
    std::thread other([&] { EnableInterrupts(0x0F00); });   // the line goes low, slowly delivered
    while (!slow.inside)
        std::this_thread::yield();
    Acknowledge();   // leaves the line low
    EXPECT_FALSE(slow.Line()) << "the access returned while the host still saw the line up";
    other.join();
    card->AttachHost(&host);
}

class EnvironmentTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* name : {"VORN_SIM_RATE", "VORN_SIM_LOG", "VORN_SIM_LINE_A", "VORN_SIM_LINE_B",
                                 "VORN_SIM_INPUT_A", "VORN_SIM_TX"})
            unsetenv(name);
    }
};

TEST_F(EnvironmentTest, RateIsANumberOrMax) {
    EXPECT_EQ(OptionsFromEnvironment().bytesPerSecond, 256000u);
    setenv("VORN_SIM_RATE", "max", 1);
    EXPECT_EQ(OptionsFromEnvironment().bytesPerSecond, 0u);
    setenv("VORN_SIM_RATE", "MAX", 1);
    EXPECT_EQ(OptionsFromEnvironment().bytesPerSecond, 0u);
    setenv("VORN_SIM_RATE", "1024000", 1);
    EXPECT_EQ(OptionsFromEnvironment().bytesPerSecond, 1024000u);
    setenv("VORN_SIM_RATE", "fast", 1);
    EXPECT_EQ(OptionsFromEnvironment().bytesPerSecond, 256000u);
    setenv("VORN_SIM_RATE", "-5", 1);
    EXPECT_EQ(OptionsFromEnvironment().bytesPerSecond, 256000u);
}

TEST_F(EnvironmentTest, LogPathTxFolderAndLineConditions) {
    EXPECT_TRUE(OptionsFromEnvironment().txFolder.empty());
    setenv("VORN_SIM_LOG", "/tmp/some.log", 1);
    setenv("VORN_SIM_TX", "/tmp/played", 1);
    setenv("VORN_SIM_LINE_A", "los,sti/na", 1);
    setenv("VORN_SIM_LINE_B", "AIS", 1);
    SimCardOptions options = OptionsFromEnvironment();
    EXPECT_EQ(options.logPath, "/tmp/some.log");
    EXPECT_EQ(options.txFolder, "/tmp/played");
    EXPECT_TRUE(options.lossOfSignal[0]);
    EXPECT_EQ(options.framing[0], LineFraming::StiNa);
    EXPECT_TRUE(options.ais[1]);
    EXPECT_EQ(options.framing[1], LineFraming::EtiNi);
}

TEST_F(EnvironmentTest, DefaultCardFollowsTheEnvironmentAndKeepsNoHistory) {
    EXPECT_EQ(SimCardOptions().historyBytes, kOutputHistoryBytes) << "what tests compare";
    EXPECT_EQ(OptionsFromEnvironment().historyBytes, 0u) << "nothing in a program reads it";
    setenv("VORN_SIM_LINE_A", "los", 1);
    std::shared_ptr<CSimCard> card = CreateDefaultCard();
    ASSERT_TRUE(card);
    uint32_t base = card->RegisterBase();
    card->WritePort(base, 0x0A000000);
    EXPECT_EQ(card->ReadPort(base + kIncomingMailbox3) & 0x3, 0x1u);
}

} // namespace
} // namespace cardsim::test
