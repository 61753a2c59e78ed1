#include "interrupt/transfertester.h"

#include "cardlib/dmafifo.h"
#include "cardlib/intmonitor.h"
#include "cardlib/maindlg.h"
#include "cardlib/report.h"
#include "cardlib/session.h"
#include "control/controlbits.h"
#include "platform/event.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

CTransferTester* g_pTester = nullptr;

namespace {

// A wait that failed (an event that does not exist) is retried after this
// pause instead of at once.
constexpr auto kFailedWaitPause = std::chrono::milliseconds(50);

void ChangeControl(ControlWord word, uint32_t clear, uint32_t set)
{
    if (CMainDlgCore* dlg = g_pMainDlg)
        dlg->ChangeAndSend(word, clear, set);
}

bool GateOpen()
{
    return g_hTransferEvent && plat::WaitForEvent(g_hTransferEvent, 0) == 0;
}

} // namespace

std::unique_ptr<CTransferTester> CTransferTester::Create(const std::atomic<bool>& writeTest,
                                                         const std::atomic<bool>& readTest)
{
    return std::unique_ptr<CTransferTester>(new (std::nothrow) CTransferTester(writeTest, readTest));
}

CTransferTester::CTransferTester(const std::atomic<bool>& writeTest, const std::atomic<bool>& readTest)
    : m_writeTest(writeTest), m_readTest(readTest)
{
}

CTransferTester::~CTransferTester()
{
    if (m_thread.Running()) {
        Stop();
        if (g_hTransferEvent)
            plat::SetEvent(g_hTransferEvent);
        if (g_hDataReady)
            plat::SetEvent(g_hDataReady);
        Join();
    }
}

void CTransferTester::FillBuffer()
{
    std::fill(m_buf.begin(), m_buf.begin() + kHalfSize, kFillA);
    std::fill(m_buf.begin() + kHalfSize, m_buf.end(), kFillB);
}

CTransferTester* CTransferTester::Start()
{
    FillBuffer();
    m_nBlockSize = kBlockSize;
    m_bStop = false;
    m_nPasses = 0;
    m_nStreamPasses = 0;
    m_thread.Start([this] { return Run(); }, plat::ThreadPriority::Normal);
    return this;
}

void CTransferTester::Stop()
{
    m_bStop = true;
}

void CTransferTester::Join()
{
    if (m_thread.Running())
        m_thread.Join();
}

void CTransferTester::CloseGate()
{
    std::lock_guard<std::mutex> lock(m_passLock);
    if (g_hTransferEvent)
        plat::ResetEvent(g_hTransferEvent);
}

bool CTransferTester::WaitForPassEnd(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_passLock);
    return m_passEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_bInPass; });
}

bool CTransferTester::BeginPass(uint32_t dataReadyResult, bool& reportTimeout)
{
    // A test stop inverts its flag before it closes the gate: an open gate
    // with neither test running is a stop under way.
    const bool writeTest = m_writeTest;
    const bool readTest = m_readTest;
    const bool testRuns = GateOpen() && (writeTest || readTest);
    reportTimeout = dataReadyResult == plat::kWaitTimeout && testRuns;
    m_bInPass = dataReadyResult == 0 && testRuns;
    if (m_bInPass) {
        m_passDirection = writeTest ? Direction::CardToHost : Direction::HostToCard;
        ++m_nPasses;
    }
    return m_bInPass;
}

void CTransferTester::EndPass()
{
    {
        std::lock_guard<std::mutex> lock(m_passLock);
        m_bInPass = false;
        m_passDirection = Direction::None;
    }
    m_passEnded.notify_all();
}

uint32_t CTransferTester::Run()
{
    m_nBlocks = kHalfSize / m_nBlockSize;
    while (!m_bStop) {
        const uint32_t gate = plat::WaitForEvent(g_hTransferEvent, plat::kInfinite);
        const uint32_t result = plat::WaitForEvent(g_hDataReady, kDataReadyTimeoutMs);
        bool pass = false;
        bool reportTimeout = false;
        {
            std::lock_guard<std::mutex> lock(m_passLock);
            if (m_bStop)
                break;
            pass = BeginPass(result, reportTimeout);
        }
        plat::ResetEvent(g_hDataReady);
        if (pass) {
            CInterruptMonitor* monitor = g_pIntMonitor;
            if (monitor && monitor->m_bStreamAReady)
                ServeStream(true);
            if (monitor && monitor->m_bStreamBReady)
                ServeStream(false);
            // Arms the card's next buffer-ready report.
            ChangeControl(ControlWord::IntCsr, 0, ICSR_INMBOX_IRQ);
            EndPass();
        } else if (reportTimeout) {
            cardlib::ShowError(cardlib::FormatText("Buffer Transfer: Timeout %d",
                                                   static_cast<int>(plat::kWaitTimeout)));
        } else if (gate == plat::kWaitFailed || result == plat::kWaitFailed) {
            std::this_thread::sleep_for(kFailedWaitPause);
        }
    }
    return 0;
}

void CTransferTester::ServeStream(bool streamA)
{
    m_nBlocks = kHalfSize / m_nBlockSize;
    const bool cardToHost = m_passDirection == Direction::CardToHost;
    const bool hostToCard = m_passDirection == Direction::HostToCard;
    const uint32_t bits = (streamA ? CW2_A_XFER : CW2_B_XFER) | (cardToHost ? CW2_FIFO_READ : CW2_FIFO_WRITE);

    ChangeControl(ControlWord::Control2, 0, bits);
    if (cardToHost) {
        plat::ResetEvent(g_hFifoReadDone);
        for (int32_t i = 0; i < m_nBlocks; ++i)
            ReadTestBlock(m_nBlockSize, streamA);
    }
    if (hostToCard) {
        for (int32_t i = 0; i < m_nBlocks; ++i)
            SendTestBlock(m_nBlockSize, streamA);
    }
    ChangeControl(ControlWord::Control2, bits, 0);
    ++m_nStreamPasses;
}

void CTransferTester::ReadTestBlock(int32_t length, bool streamA)
{
    cardlib::ReadTestFifoBlock(length, Half(streamA));
}

void CTransferTester::SendTestBlock(int32_t length, bool streamA)
{
    cardlib::SendTestFifoBlock(length, Half(streamA));
}
