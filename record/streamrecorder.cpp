#include "record/streamrecorder.h"

#include "cardlib/amcc.h"
#include "cardlib/dmafifo.h"
#include "cardlib/intmonitor.h"
#include "cardlib/maindlg.h"
#include "cardlib/report.h"
#include "cardlib/session.h"
#include "control/controlbits.h"
#include "platform/event.h"

#include <chrono>
#include <new>
#include <thread>

CStreamRecorder* g_pRecorder = nullptr;

namespace {

// Status requests answered in incoming mailbox 2: words waiting in the card
// FIFO (page 0), in stream A's buffer (page 1), in stream B's (page 2).
constexpr uint32_t kBytesRemainingQuery[3] = {0x06000000, 0x16000000, 0x26000000};
constexpr uint32_t kFifoWordsMask = 0x1FF;
constexpr uint32_t kStreamWordsMask = 0x3FFFF;
// A wait that failed (an event that does not exist) is retried after this
// pause instead of at once.
constexpr auto kFailedWaitPause = std::chrono::milliseconds(50);
constexpr uint32_t kGateSliceMs = 50;

void ChangeAndSend(ControlWord word, uint32_t clear, uint32_t set)
{
    if (CMainDlgCore* dlg = g_pMainDlg)
        dlg->ChangeAndSend(word, clear, set);
}

} // namespace

std::unique_ptr<CStreamRecorder> CStreamRecorder::Create(record::CRecordFile& fileA,
                                                         record::CRecordFile& fileB)
{
    return std::unique_ptr<CStreamRecorder>(new (std::nothrow) CStreamRecorder(fileA, fileB));
}

CStreamRecorder::CStreamRecorder(record::CRecordFile& fileA, record::CRecordFile& fileB)
    : m_fileA(fileA), m_fileB(fileB), m_pWriter(record::CStreamWriter::Create(fileA, fileB))
{
}

CStreamRecorder::~CStreamRecorder()
{
    if (m_thread.Running()) {
        Stop();
        if (g_hRecordEvent)
            plat::SetEvent(g_hRecordEvent);
        if (g_hDataReady)
            plat::SetEvent(g_hDataReady);
        Join();
    }
}

CStreamRecorder* CStreamRecorder::Start()
{
    m_bufA.fill(kFillA);
    m_bufB.fill(kFillB);
    m_nBlockSize = kBlockSize;
    m_nTail = kTail;
    m_bStop = false;
    m_bStarted = false;
    m_bFinished = false;
    if (m_pWriter)
        m_pWriter->Start();
    if (!m_thread.Start([this] { return Run(); }, plat::ThreadPriority::AboveNormal))
        return this;
    std::unique_lock<std::mutex> lock(m_startLock);
    m_startSignal.wait(lock, [this] { return m_bStarted; });
    return this;
}

void CStreamRecorder::Stop()
{
    std::lock_guard<std::mutex> lock(m_passLock);
    m_bStop = true;
}

bool CStreamRecorder::WaitForPassEnd(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_passLock);
    return m_passEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_bInPass; });
}

void CStreamRecorder::Join()
{
    if (m_thread.Running())
        m_thread.Join();
}

void CStreamRecorder::SignalStarted()
{
    std::lock_guard<std::mutex> lock(m_startLock);
    m_bStarted = true;
    m_startSignal.notify_all();
}

uint32_t CStreamRecorder::Run()
{
    // First act: every interrupt enable off, before the start sequence
    // enables the ones a recording needs.
    if (CMainDlgCore* dlg = g_pMainDlg)
        dlg->AssignAndSend(ControlWord::IntCsr, 0);
    SignalStarted();

    while (!m_bStop) {
        // The gate, waited for in slices: a stop whose sequence closes the
        // gate just before this wait begins still ends the worker (and its
        // closing fields go in) instead of leaving it here until Close.
        uint32_t gate = plat::WaitForEvent(g_hRecordEvent, kGateSliceMs);
        while (gate == plat::kWaitTimeout && !m_bStop)
            gate = plat::WaitForEvent(g_hRecordEvent, kGateSliceMs);
        if (m_bStop)
            break;
        const uint32_t result = plat::WaitForEvent(g_hDataReady, kDataReadyTimeoutMs);
        {
            std::lock_guard<std::mutex> lock(m_passLock);
            if (m_bStop)
                break;
            m_bInPass = result == 0;
        }
        plat::ResetEvent(g_hDataReady);
        if (result == 0) {
            CInterruptMonitor* monitor = g_pIntMonitor;
            if (monitor && monitor->m_bStreamAReady)
                TransferStream(true);
            if (monitor && monitor->m_bStreamBReady)
                TransferStream(false);
            // The next report may raise an interrupt again.
            ChangeAndSend(ControlWord::IntCsr, 0, ICSR_INMBOX_IRQ);
            {
                std::lock_guard<std::mutex> lock(m_passLock);
                m_bInPass = false;
            }
            m_passEnded.notify_all();
        } else if (result == plat::kWaitTimeout && gate == 0) {
            cardlib::ShowError(cardlib::FormatText("Buffer Transfer: Timeout %d",
                                                   static_cast<int>(plat::kWaitTimeout)));
        } else {
            std::this_thread::sleep_for(kFailedWaitPause);
        }
    }

    // Every stored byte is in its file before the closing fields move the
    // file position.
    if (m_pWriter)
        m_pWriter->Drain();
    record::WriteClosingFields(m_fileA);
    record::WriteClosingFields(m_fileB);
    m_bFinished = true;
    return 0;
}

void CStreamRecorder::TransferStream(bool streamA)
{
    const uint32_t transfer = streamA ? (CW2_A_XFER | CW2_FIFO_READ) : (CW2_B_XFER | CW2_FIFO_READ);
    const uint32_t xfer = streamA ? CW2_A_XFER : CW2_B_XFER;

    const int32_t waiting = GetBytesRemaining(streamA ? 1 : 2);
    if (waiting <= 0)
        return;
    // Leaves 0x10000 to 0x20000 - 4 bytes of the reported ones for the next
    // pass; fewer than 0x20000 give no full block.
    m_nBlocks = waiting / m_nBlockSize - 1;

    ChangeAndSend(ControlWord::Control2, 0, transfer);
    plat::ResetEvent(g_hFifoReadDone);
    for (int32_t i = 0; i < m_nBlocks; ++i) {
        if (m_bStop)
            continue;
        ReadBlock(m_nBlockSize, streamA);
        StoreBlock(streamA, m_nBlockSize);
    }
    // The card stops taking bytes from the stream; its FIFO and the
    // controller's 32 bytes keep what it took.
    ChangeAndSend(ControlWord::Control2, xfer, 0);

    m_nRemainder = static_cast<int16_t>(GetBytesRemaining(0));
    if (m_nRemainder > 0) {
        ReadBlock(m_nRemainder, streamA);
        StoreBlock(streamA, m_nRemainder);
    }
    ReadBlock(m_nTail, streamA);
    StoreBlock(streamA, m_nTail);

    ChangeAndSend(ControlWord::Control2, transfer, 0);
}

void CStreamRecorder::StoreBlock(bool streamA, int32_t length)
{
    record::CRecordFile& file = File(streamA);
    // A file whose creation failed receives nothing and has no length to
    // show; the other stream's lengths keep the line.
    if (!file.IsOpen())
        return;
    if (length > 0) {
        if (m_pWriter)
            m_pWriter->Append(streamA, Buffer(streamA), static_cast<uint32_t>(length));
        else
            file.Write(Buffer(streamA), static_cast<uint32_t>(length));
    }
    // The length the file has with this block; once its writes fail, the
    // length it really has.
    const uint64_t length64 = m_pWriter && !file.WriteFailing() ? m_pWriter->StoredLength(streamA)
                                                                : file.Length();
    const int32_t fileLength = static_cast<int32_t>(static_cast<uint32_t>(length64));
    cardlib::ShowField(IDC_MESSAGE, cardlib::FormatText("%d", fileLength));
}

int32_t CStreamRecorder::GetBytesRemaining(int which)
{
    if (which < 0 || which > 2)
        return 0;
    uint32_t words = 0;
    {
        std::lock_guard<std::mutex> lock(g_statusExchangeLock);
        if (WriteMailBox(1, kBytesRemainingQuery[which]) == 0) {
            if (ReadMailBox(2, &words) != 0)
                words = 0;
        }
    }
    const uint32_t mask = which == 0 ? kFifoWordsMask : kStreamWordsMask;
    return static_cast<int32_t>((words & mask) * 4);
}

void CStreamRecorder::ReadBlock(int32_t length, bool streamA)
{
    cardlib::ReadFifoBlock(length, Buffer(streamA));
}
