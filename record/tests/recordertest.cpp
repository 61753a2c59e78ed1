#include "record/tests/recordertest.h"

#include <atomic>

#include "cardlib/amcc.h"
#include "cardlib/session.h"
#include "driver/device.h"
#include "platform/event.h"
#include "platform/filetime.h"
#include "platform/testing/scratchfolder.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace recordtest {

namespace {

constexpr uint32_t kIcsrOffset = 0x38;
// Set only in the interrupt service list's acknowledgements.
constexpr uint32_t kIcsrStatusBits = 0x003F0000;

template <typename T>
T LittleEndian(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
    return static_cast<T>(value);
}

bool AllBytes(const std::vector<uint8_t>& bytes, size_t from, size_t to, uint8_t value)
{
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != value)
            return false;
    return true;
}

} // namespace

Header ParseHeader(const std::vector<uint8_t>& bytes)
{
    Header h{};
    if (bytes.size() < record::kHeaderSize)
        return h;
    h.statusRun = AllBytes(bytes, 0, 32, 0x01);
    h.fillers = AllBytes(bytes, 39, 64, 0x20) && AllBytes(bytes, 72, 96, 0x20)
                && AllBytes(bytes, 112, 1024, 0x20);
    h.recFileStatus = LittleEndian<uint32_t>(bytes, 32);
    h.signallingTimeslot = LittleEndian<uint16_t>(bytes, 36);
    h.idleCodeMask = bytes[38];
    h.startTime = LittleEndian<uint64_t>(bytes, 64);
    h.closingTime = LittleEndian<uint64_t>(bytes, 96);
    h.lastByte = LittleEndian<uint64_t>(bytes, 104);
    return h;
}

void ExpectFinishedHeader(const std::vector<uint8_t>& bytes, uint64_t notBefore, uint64_t notAfter)
{
    ASSERT_GE(bytes.size(), record::kHeaderSize);
    const Header h = ParseHeader(bytes);
    EXPECT_TRUE(h.statusRun);
    EXPECT_TRUE(h.fillers);
    EXPECT_EQ(h.recFileStatus, 13u);
    EXPECT_EQ(h.signallingTimeslot, 16u);
    EXPECT_EQ(h.idleCodeMask, 0x55u);
    EXPECT_EQ(h.lastByte, 39u);
    EXPECT_EQ(h.startTime % 10000, 0u);
    EXPECT_EQ(h.closingTime % 10000, 0u);
    EXPECT_LE(h.startTime, h.closingTime);
    // Local wall-clock times of this run (the test's bounds are taken the
    // same way, so a time zone offset would show).
    EXPECT_GE(h.startTime, notBefore);
    EXPECT_LE(h.closingTime, notAfter);
}

void ExpectCountingWords(const std::vector<uint8_t>& bytes, uint32_t base, size_t* words, uint64_t firstWord)
{
    ASSERT_GE(bytes.size(), record::kHeaderSize);
    const size_t dataBytes = bytes.size() - record::kHeaderSize;
    ASSERT_EQ(dataBytes % 4, 0u);
    const size_t count = dataBytes / 4;
    if (words)
        *words = count;
    for (size_t k = 0; k < count; ++k) {
        const uint32_t word = LittleEndian<uint32_t>(bytes, record::kHeaderSize + 4 * k);
        const uint32_t expected = base + static_cast<uint32_t>((firstWord + k) & 0x0FFFFFFF);
        if (word != expected) {
            ADD_FAILURE() << "word " << k << " of " << count << " is 0x" << std::hex << word
                          << ", expected 0x" << expected;
            return;
        }
    }
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CRecorderTest::SetUp()
{
    m_startedAt = plat::LocalFileTimeNow();
    m_directory = plat::testing::MakeScratchFolder("vornrecord");
    ASSERT_FALSE(m_directory.empty());
    m_engine.SetDirectory(m_directory);
    g_pRecorder = nullptr;
}

void CRecorderTest::TearDown()
{
    CloseSession();
    m_engine.m_fileA.Close();
    m_engine.m_fileB.Close();
    plat::testing::RemoveScratchFolder(m_directory);
}

void CRecorderTest::OpenSession(const cardsim::SimCardOptions& options)
{
    m_session = std::make_unique<cardlib::testing::CSimSession>(options, g_hRecordEvent);
    m_card = m_session->SharedCard();
    m_monitor = &m_session->Monitor();
}

void CRecorderTest::CloseSession()
{
    if (!m_session)
        return;
    // The Close order: recorder, then monitor, then the card and the events.
    m_engine.StopForClose();
    m_session.reset();
    m_monitor = nullptr;
    m_card.reset();
}

void CRecorderTest::Write()
{
    m_engine.OnWrite(m_dlg, m_bRunning, {});
}

void CRecorderTest::JoinWorker()
{
    if (m_engine.m_pRecorder)
        m_engine.m_pRecorder->Join();
}

std::vector<uint32_t> CRecorderTest::IcsrWrites() const
{
    std::vector<uint32_t> writes;
    for (const cardsim::RegisterWrite& w : m_card->WriteLog())
        if (w.offset == kIcsrOffset && !(w.value & kIcsrStatusBits))
            writes.push_back(w.value);
    return writes;
}

void CRecorderTest::StopWhilePumping()
{
    std::atomic<bool> pumping{true};
    std::thread pump([&] {
        while (pumping) {
            m_card->Advance(0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    Write();
    JoinWorker();
    pumping = false;
    pump.join();
}

bool CRecorderTest::PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        m_card->Advance(0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool CRecorderTest::WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace recordtest
