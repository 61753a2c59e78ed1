#include "replay/tests/enginetest.h"

#include "cardlib/maindlg.h"
#include "platform/beep.h"
#include "platform/event.h"
#include "platform/testing/scratchfolder.h"
#include "replay/streamplayer.h"

#include <chrono>
#include <thread>

namespace replaytest {

void CReplayEngineTest::SetUp()
{
    m_directory = plat::testing::MakeScratchFolder("vornreplay-engine");
    ASSERT_FALSE(m_directory.empty());
    plat::ClearRecordedBeeps();
}

void CReplayEngineTest::TearDown()
{
    // The Close order: the player, then the session.
    m_engine.StopForClose();
    m_session.reset();
    m_engine.m_hFileA.Close();
    m_engine.m_hFileB.Close();
    plat::testing::RemoveScratchFolder(m_directory);
}

void CReplayEngineTest::OpenCard(uint64_t bytesPerSecond)
{
    cardsim::SimCardOptions options;
    options.bytesPerSecond = bytesPerSecond;
    OpenCard(options);
}

void CReplayEngineTest::OpenCard(const cardsim::SimCardOptions& options)
{
    m_session = std::make_unique<cardlib::testing::CSimSession>(options, g_hReplayEvent);
    // Control word 2 and 4 as Open's initial words leave them.
    m_dlg.AssignAndSend(ControlWord::Control2, 0x01000283);
    m_dlg.AssignAndSend(ControlWord::Control4, 0x0000081F);
    m_engine.StartPlayer(m_staging);
    Card().ClearWriteLog();
}

void CReplayEngineTest::Choose(bool streamA, const std::string& path)
{
    m_engine.ChooseFile(streamA, path, [this](bool readEnabled) { m_readEnabled = readEnabled; });
}

void CReplayEngineTest::PressRead()
{
    m_engine.OnRead(m_dlg, m_bRunning, [this](bool readEnabled) { m_readEnabled = readEnabled; });
}

void CReplayEngineTest::PressReadWithReport(uint8_t byte3)
{
    std::thread card([this, byte3] {
        WaitFor([] { return plat::EventWaiterCount(g_hTransferIdleEvent) > 0; });
        Report(byte3);
    });
    PressRead();
    card.join();
}

void CReplayEngineTest::Report(uint8_t byte3)
{
    Card().CardWriteIncomingMailboxByte(4, 3, byte3);
}

std::string CReplayEngineTest::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    return WriteTestFile(m_directory, name, bytes);
}

bool CReplayEngineTest::WaitForSentBlocks(int stream, size_t blocks, int timeoutMs)
{
    return WaitFor([&] { return SentBlocks(stream) >= blocks; }, timeoutMs);
}

bool CReplayEngineTest::WaitForWorkerAtGate(int timeoutMs)
{
    // Only a closed gate keeps a waiter.
    return WaitFor([] { return plat::EventWaiterCount(g_hReplayEvent) > 0; }, timeoutMs);
}

bool CReplayEngineTest::WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string CReplayEngineTest::ErrorLine() const
{
    const std::string text = m_dlg.Last(IDC_ERRORLINE);
    return text.empty() ? "No Error" : text;
}

} // namespace replaytest
