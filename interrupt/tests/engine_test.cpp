// The test engine and its tester without the dialogs: the real driver, the
// simulated card, the card library's session and interrupt monitor, and a
// capturing main dialog. These runs need no widgets, so the thread
// sanitizer sees every thread of them: the user-interface thread's
// sequences, the pre-fill, the tester's worker and the monitor.
#include "cardlib/amcc.h"
#include "cardlib/intmonitor.h"
#include "cardlib/session.h"
#include "cardlib/testing/capturedlg.h"
#include "cardlib/testing/simsession.h"
#include "cardsim/simcard.h"
#include "driver/device.h"
#include "interrupt/testengine.h"
#include "interrupt/transfertester.h"
#include "platform/event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace interrupttest {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kControl2AfterOpen = 0x01000283;

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class CEngineTest : public ::testing::Test {
protected:
    void OpenSession(const cardsim::SimCardOptions& options)
    {
        m_session = std::make_unique<cardlib::testing::CSimSession>(options, g_hTransferEvent);
        m_card = m_session->SharedCard();
        m_dlg.m_dwControl2 = kControl2AfterOpen;
        m_engine.StartTester(m_bWriteTest, m_bReadTest);
        ASSERT_NE(g_pTester, nullptr);
    }

    void TearDown() override
    {
        // The Close order: a running test, the tester, the monitor, then the
        // card and the events.
        if (m_bWriteTest)
            Write();
        if (m_bReadTest)
            Read();
        m_engine.StopTester();
        m_session.reset();
        m_card.reset();
    }

    void Write() { m_engine.OnWrite(m_dlg, m_bWriteTest, {}); }
    void Read() { m_engine.OnRead(m_dlg, m_bReadTest, {}); }

    // The texts of the error line other than the starts' "No Error".
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> errors = m_dlg.Texts(IDC_ERRORLINE);
        errors.erase(std::remove(errors.begin(), errors.end(), "No Error"), errors.end());
        return errors;
    }

    cardlib::testing::CCaptureDlg m_dlg;
    std::atomic<bool> m_bWriteTest{false};
    std::atomic<bool> m_bReadTest{false};
    std::unique_ptr<cardlib::testing::CSimSession> m_session;
    std::shared_ptr<cardsim::CSimCard> m_card;   // the session's card
    CTestEngine m_engine;
};

// Both tests in turn, several times in one session, on a fast card: every
// stop lands at some point of the passes; each leaves no transfer bit set
// and the worker at the gate, and every byte sent is its stream's fill byte.
TEST_F(CEngineTest, BothTestsInTurnLeaveTheCardClean)
{
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 8000000;
    OpenSession(options);
    CTransferTester* tester = g_pTester;
    for (int round = 0; round < 3; ++round) {
        const uint32_t passes = tester->PassCount();
        Write();
        ASSERT_TRUE(WaitUntil([&] { return tester->PassCount() >= passes + 3; })) << "round " << round;
        Write();
        EXPECT_EQ(m_card->ControlWord(2) & 0x3F, 0u) << "round " << round;

        Read();
        ASSERT_TRUE(WaitUntil([&] { return tester->PassCount() >= passes + 6; })) << "round " << round;
        Read();
        EXPECT_FALSE(m_engine.PrefillRunning());
        EXPECT_EQ(m_card->ControlWord(2) & 0x3F, 0u) << "round " << round;
        EXPECT_EQ(m_card->ControlWord(1), 0u);
        EXPECT_TRUE(WaitUntil([] { return plat::EventWaiterCount(g_hTransferEvent) == 1; }));
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    for (int stream = 0; stream < 2; ++stream) {
        const std::vector<uint8_t> bytes = m_card->OutputBytes(stream);
        const uint8_t fill = stream == 0 ? CTransferTester::kFillA : CTransferTester::kFillB;
        EXPECT_GE(bytes.size(), 3u * CTestEngine::kPrefillBytes);
        EXPECT_EQ(bytes.size() % CTransferTester::kBlockSize, 0u);
        const auto foreign = std::find_if(bytes.begin(), bytes.end(), [fill](uint8_t v) { return v != fill; });
        if (foreign != bytes.end()) {
            const size_t at = static_cast<size_t>(foreign - bytes.begin());
            ADD_FAILURE() << "stream " << stream << ": byte " << at << " of " << bytes.size() << " is 0x"
                          << std::hex << int(*foreign) << std::dec << ", "
                          << std::count_if(bytes.begin(), bytes.end(), [fill](uint8_t v) { return v != fill; })
                          << " foreign bytes";
        }
    }
}

// A Read stop while the pre-fill's first block waits for a card that has
// not moved it yet: the stop waits for that block (the card moves it a
// moment later), and nothing of the pre-fill comes after the stop's words.
TEST_F(CEngineTest, ReadStopEndsThePrefillBeforeItsOwnWords)
{
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 1000000;
    options.startClock = false;
    OpenSession(options);
    m_card->ClearWriteLog();
    Read();
    EXPECT_TRUE(m_engine.PrefillRunning());
    auto blocks = [this] {
        size_t count = 0;
        for (const cardsim::RegisterWrite& w : m_card->WriteLog())
            count += w.offset == 0x30 ? 1 : 0;   // MasterReadTransferCount: one host-to-card block
        return count;
    };
    ASSERT_TRUE(WaitUntil([&] { return blocks() == 1; }));
    std::atomic<bool> pumping{true};
    std::thread pump([&] {
        std::this_thread::sleep_for(20ms);   // the stop is waiting by now
        while (pumping) {
            m_card->Advance(0);
            std::this_thread::sleep_for(200us);
        }
    });
    Read();
    pumping = false;
    pump.join();

    EXPECT_FALSE(m_engine.PrefillRunning());
    const std::vector<uint32_t> control2 = m_card->MailboxWrites(2);
    // Start, stream A's bracket with its one block, then the stop.
    const std::vector<uint32_t> expected = {0x010003C0, 0x01000200, 0x01000224, 0x01000200, 0x010002C0};
    EXPECT_EQ(control2, expected);
    EXPECT_EQ(blocks(), 1u);
    EXPECT_EQ(plat::WaitForEvent(g_hTransferEvent, 0), plat::kWaitTimeout) << "the gate was opened";
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

} // namespace
} // namespace interrupttest
