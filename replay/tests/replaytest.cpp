#include "replay/tests/replaytest.h"

#include "cardlib/testing/capturedlg.h"
#include "cardlib/testing/simsession.h"
#include "platform/beep.h"
#include "platform/event.h"
#include "replay/streamplayer.h"
#include "replay/vornreplaydlg.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace replaytest {

std::vector<uint8_t> CountingBytes(size_t length, uint32_t base)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        const uint32_t word = base + static_cast<uint32_t>(i / 4);
        bytes[i] = static_cast<uint8_t>(word >> (8 * (i % 4)));
    }
    return bytes;
}

std::vector<uint8_t> Blocks(uint8_t value, size_t count)
{
    return std::vector<uint8_t>(count * 0x10000, value);
}

void PrintTo(const ControlWrite& w, std::ostream* os)
{
    char text[40];
    if (w.mailbox == kIcsr)
        std::snprintf(text, sizeof text, "ICSR %04X", w.value);
    else
        std::snprintf(text, sizeof text, "MB%d %08X", w.mailbox, w.value);
    *os << text;
}

::testing::AssertionResult SameWrites(const std::vector<ControlWrite>& actual,
                                      const std::vector<ControlWrite>& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    size_t first = 0;
    while (first < actual.size() && first < expected.size() && actual[first] == expected[first])
        ++first;
    const auto show = [first](const std::vector<ControlWrite>& writes) {
        std::string text;
        for (size_t i = first >= 3 ? first - 3 : 0; i < writes.size() && i < first + 8; ++i)
            text += (i == first ? " [" : " ") + ::testing::PrintToString(writes[i]) + (i == first ? "]" : "");
        return text;
    };
    return ::testing::AssertionFailure()
           << "the writes differ from write " << first << " (of " << actual.size() << ", expected "
           << expected.size() << ")\n  actual:  " << show(actual) << "\n  expected:" << show(expected);
}

void CReplayTest::SetUp()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vornreplay-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_directory = pattern;
    plat::ClearRecordedBeeps();
}

void CReplayTest::TearDown()
{
    frametest::CProgramFixture::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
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

void CReplayTest::StartReplayWithoutCard()
{
    InstallNoCard();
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

bool CReplayTest::Running()
{
    return m_replay->ReplayDlg().m_bRunning;
}

std::string CReplayTest::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = m_directory + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<uint8_t> CReplayTest::Played(int stream) const
{
    std::ifstream in(m_txFolder + (stream == 0 ? "/A.out" : "/B.out"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

std::vector<ControlWrite> CReplayTest::ControlWrites() const
{
    constexpr uint32_t kIcsrOffset = 0x38;
    constexpr uint32_t kIcsrStatusBits = 0x003F0000;   // set only in acknowledgements
    constexpr uint32_t kStatusRequest = 0x02000000;
    std::vector<ControlWrite> writes;
    if (!m_card)
        return writes;
    for (const cardsim::RegisterWrite& w : m_card->WriteLog()) {
        if (w.offset == kIcsrOffset && !(w.value & kIcsrStatusBits))
            writes.push_back({kIcsr, w.value});
        else if (w.offset <= 0x0C && w.offset % 4 == 0 && !(w.offset == 0 && (w.value & kStatusRequest)))
            writes.push_back({static_cast<int>(w.offset / 4) + 1, w.value});
    }
    return writes;
}

void CReplayTest::Report(uint8_t byte3)
{
    m_card->CardWriteIncomingMailboxByte(4, 3, byte3);
}

void CReplayTest::PressReadWithReport(uint8_t byte3)
{
    std::thread card([this, byte3] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (plat::EventWaiterCount(g_hTransferIdleEvent) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Report(byte3);
    });
    PressRead();
    card.join();
}

size_t CReplayTest::EndOfFileBeeps()
{
    size_t count = 0;
    for (const plat::BeepRecord& beep : plat::RecordedBeeps())
        if (beep.frequency == CStreamPlayer::kEndOfFileBeepHz && beep.durationMs == CStreamPlayer::kEndOfFileBeepMs)
            ++count;
    return count;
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
