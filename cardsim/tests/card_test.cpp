// The card as a whole: its own clock thread, options from the environment,
// the DMA fault, the default card.
#include "cardsim/tests/cardfixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace cardsim::test {
namespace {

using CardTest = CardFixture;

TEST_F(CardTest, ClockThreadRunsTheCardWithoutAdvance) {
    SimCardOptions options;   // clock on
    options.bytesPerSecond = 0;
    Make(options);
    StartRecording();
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

class EnvironmentTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* name : {"VORN_SIM_RATE", "VORN_SIM_LOG", "VORN_SIM_LINE_A", "VORN_SIM_LINE_B",
                                 "VORN_SIM_INPUT_A"})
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

TEST_F(EnvironmentTest, LogPathAndLineConditions) {
    setenv("VORN_SIM_LOG", "/tmp/some.log", 1);
    setenv("VORN_SIM_LINE_A", "los,sti/na", 1);
    setenv("VORN_SIM_LINE_B", "AIS", 1);
    SimCardOptions options = OptionsFromEnvironment();
    EXPECT_EQ(options.logPath, "/tmp/some.log");
    EXPECT_TRUE(options.lossOfSignal[0]);
    EXPECT_EQ(options.framing[0], LineFraming::StiNa);
    EXPECT_TRUE(options.ais[1]);
    EXPECT_EQ(options.framing[1], LineFraming::EtiNi);
}

TEST_F(EnvironmentTest, DefaultCardFollowsTheEnvironment) {
    setenv("VORN_SIM_LINE_A", "los", 1);
    std::shared_ptr<CSimCard> card = CreateDefaultCard();
    ASSERT_TRUE(card);
    uint32_t base = card->RegisterBase();
    card->WritePort(base, 0x0A000000);
    EXPECT_EQ(card->ReadPort(base + kIncomingMailbox3) & 0x3, 0x1u);
}

} // namespace
} // namespace cardsim::test
