#include "replay/tests/replaytest.h"

#include "cardlib/testing/capturedlg.h"
#include "cardlib/testing/simsession.h"
#include "platform/beep.h"
#include "platform/event.h"
#include "platform/testing/scratchfolder.h"
#include "replay/streamplayer.h"
#include "replay/vornreplaydlg.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace replaytest {

void CReplayTest::SetUp()
{
    m_directory = plat::testing::MakeScratchFolder("vornreplay");
    ASSERT_FALSE(m_directory.empty());
    plat::ClearRecordedBeeps();
}

void CReplayTest::TearDown()
{
    frametest::CProgramFixture::TearDown();
    plat::testing::RemoveScratchFolder(m_directory);
}

void CReplayTest::StartReplay(uint64_t bytesPerSecond)
{
    cardsim::SimCardOptions options;
    options.bytesPerSecond = bytesPerSecond;
    m_txFolder = m_directory + "/tx";
    std::filesystem::create_directory(m_txFolder);
    options.txFolder = m_txFolder;
    InstallSimCard(options);
    auto app = std::make_unique<CVORNReplayApp>();
    m_replay = app.get();
    m_replay->SetFileChooser([this] { return m_choice; });
    Start(std::move(app));
}

void CReplayTest::Choose(bool streamA, const std::optional<std::string>& path)
{
    m_choice.reset();
    if (path)
        m_choice = QString::fromStdString(*path);
    MainDlg().TriggerMenuCommand(streamA ? frame::ID_FILE_STREAM_A : frame::ID_FILE_STREAM_B);
    ProcessEvents();
}

void CReplayTest::PressRead()
{
    MainDlg().TriggerMenuCommand(frame::ID_READ);
    ProcessEvents();
}

void CReplayTest::PressReadWithReport(uint8_t byte3)
{
    std::thread card([this, byte3] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (plat::EventWaiterCount(g_hTransferIdleEvent) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_card->CardWriteIncomingMailboxByte(4, 3, byte3);
    });
    PressRead();
    card.join();
}

bool CReplayTest::Running()
{
    return m_replay->ReplayDlg().m_bRunning;
}

std::string CReplayTest::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    return WriteTestFile(m_directory, name, bytes);
}

std::vector<uint8_t> CReplayTest::Played(int stream) const
{
    return ReadTestFile(m_txFolder + (stream == 0 ? "/A.out" : "/B.out"));
}

std::vector<uint8_t> CReplayTest::Sent(int stream) const
{
    return m_card ? m_card->OutputBytes(stream) : std::vector<uint8_t>();
}

size_t CReplayTest::SentBlocks(int stream) const
{
    return Sent(stream).size() / 0x10000;
}

bool CReplayTest::WaitForSentBlocks(int stream, size_t blocks, int timeoutMs)
{
    return WaitFor([&] { return SentBlocks(stream) >= blocks; }, timeoutMs);
}

bool CReplayTest::WaitForWorkerAtGate(int timeoutMs)
{
    // Only a closed gate keeps a waiter.
    return WaitFor([] { return plat::EventWaiterCount(g_hReplayEvent) > 0; }, timeoutMs);
}

std::unique_ptr<record::CRecordingEngine> CReplayTest::RecordStreams(uint64_t dataBytes)
{
    auto engine = std::make_unique<record::CRecordingEngine>();
    engine->SetDirectory(m_directory);
    cardlib::testing::CCaptureDlg dlg;
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 8000000;
    cardlib::testing::CSimSession session(options, g_hRecordEvent);
    bool running = false;
    engine->OnWrite(dlg, running, {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine->m_fileA.Length() < record::kHeaderSize + dataBytes
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    engine->OnWrite(dlg, running, {});
    engine->StopForClose();
    session.Close();
    return engine;
}

} // namespace replaytest
