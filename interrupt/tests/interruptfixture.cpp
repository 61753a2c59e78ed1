#include "interrupt/tests/interruptfixture.h"

#include "cardlib/session.h"
#include "control/controlbits.h"
#include "platform/event.h"
#include "platform/testing/scratchfolder.h"

#include <QThread>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace interrupttest {

namespace {

constexpr uint32_t kIcsrStatusBits = 0x003F0000;   // set only in acknowledgements

} // namespace

cardsim::SimCardOptions SteppedCard(uint64_t bytesPerSecond)
{
    cardsim::SimCardOptions options;
    options.bytesPerSecond = bytesPerSecond;
    options.startClock = false;
    return options;
}

cardsim::SimCardOptions Rate(uint64_t bytesPerSecond)
{
    cardsim::SimCardOptions options;
    options.bytesPerSecond = bytesPerSecond;
    return options;
}

std::string TraceLine(const char* what, uint32_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%s %08X", what, value);
    return text;
}

std::vector<std::string> Repeat(const std::string& line, int times)
{
    return std::vector<std::string>(static_cast<size_t>(times), line);
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

void CInterruptFixture::TearDown()
{
    StopPumping();
    frametest::CProgramFixture::TearDown();   // the card closes its files
    plat::testing::RemoveScratchFolder(m_txFolder);
}

std::string CInterruptFixture::MakeTxFolder()
{
    m_txFolder = plat::testing::MakeScratchFolder("vorninterrupt-tx");
    return m_txFolder;
}

std::vector<uint8_t> CInterruptFixture::TxFile(int stream) const
{
    std::ifstream in(m_txFolder + (stream == 0 ? "/A.out" : "/B.out"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CInterruptFixture::StartInterrupt(const cardsim::SimCardOptions& options)
{
    InstallSimCard(options);
    auto app = std::make_unique<CVORNInterruptApp>();
    m_interrupt = app.get();
    Start(std::move(app));
}

void CInterruptFixture::StartInterruptWithoutCard()
{
    InstallNoCard();
    auto app = std::make_unique<CVORNInterruptApp>();
    m_interrupt = app.get();
    Start(std::move(app));
}

void CInterruptFixture::PressRead()
{
    MainDlg().TriggerMenuCommand(frame::ID_READ_TEST);
    ProcessEvents();
}

void CInterruptFixture::PressWrite()
{
    MainDlg().TriggerMenuCommand(frame::ID_WRITE_TEST);
    ProcessEvents();
}

std::vector<std::string> CInterruptFixture::Trace() const
{
    std::vector<std::string> trace;
    if (!m_card)
        return trace;
    for (const cardsim::RegisterWrite& w : m_card->WriteLog()) {
        switch (w.offset) {
        case kMailbox1:
            if (!(w.value & CW1_STATUS_REQ))
                trace.push_back(TraceLine("mb1", w.value));
            break;
        case kMailbox2: trace.push_back(TraceLine("mb2", w.value)); break;
        case kMailbox4: trace.push_back(TraceLine("mb4", w.value)); break;
        case kWriteCount: trace.push_back(TraceLine("rd", w.value)); break;
        case kReadCount: trace.push_back(TraceLine("wr", w.value)); break;
        case kIcsr:
            if (!(w.value & kIcsrStatusBits))
                trace.push_back(TraceLine("icsr", w.value));
            break;
        default: break;
        }
    }
    return trace;
}

std::vector<uint32_t> CInterruptFixture::IcsrValues() const
{
    std::vector<uint32_t> values;
    for (uint32_t value : IcsrWrites())
        if (!(value & kIcsrStatusBits))
            values.push_back(value);
    return values;
}

size_t CInterruptFixture::Count(uint32_t offset) const
{
    size_t count = 0;
    if (m_card)
        for (const cardsim::RegisterWrite& w : m_card->WriteLog())
            if (w.offset == offset)
                ++count;
    return count;
}

void CInterruptFixture::StartPumping(uint32_t periodUs)
{
    if (m_bPumping.exchange(true))
        return;
    m_pump = std::thread([this, periodUs] {
        while (m_bPumping) {
            m_card->Advance(0);
            std::this_thread::sleep_for(std::chrono::microseconds(periodUs));
        }
    });
}

bool CInterruptFixture::AdvanceUntilReport(uint32_t maxMs)
{
    constexpr uint32_t kIncomingMailbox4 = 0x1C;
    constexpr uint32_t kReportReady = 0x04000000;
    for (uint32_t ms = 0; ms < maxMs; ++ms) {
        if (m_card->PeekRegister(kIncomingMailbox4) & kReportReady)
            return true;
        m_card->Advance(1000);
    }
    return (m_card->PeekRegister(kIncomingMailbox4) & kReportReady) != 0;
}

void CInterruptFixture::StopPumping()
{
    if (!m_bPumping.exchange(false))
        return;
    m_pump.join();
}

bool CInterruptFixture::PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    return WaitFor([&] {
        m_card->Advance(0);
        return done();
    }, timeoutMs);
}

bool CInterruptFixture::WorkerAtGate() const
{
    return g_hTransferEvent && plat::EventWaiterCount(g_hTransferEvent) == 1;
}

} // namespace interrupttest
