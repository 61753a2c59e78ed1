#include "record/streamrecorder.h"

#include "cardlib/amcc.h"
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

CStreamRecorder* g_pRecorder = nullptr;

namespace {

// Status requests answered in incoming mailbox 2: words waiting in the card
// FIFO (page 0), in stream A's buffer (page 1), in stream B's (page 2).
constexpr uint32_t kBytesRemainingQuery[3] = {0x06000000, 0x16000000, 0x26000000};
constexpr uint32_t kFifoWordsMask = 0x1FF;
constexpr uint32_t kStreamWordsMask = 0x3FFFF;
// An answer carries its page (the request's) in bits 28-31.
constexpr int kAnswerPageShift = 28;
// A wait that failed (an event that does not exist) is retried after this
// pause instead of at once.
constexpr auto kFailedWaitPause = std::chrono::milliseconds(50);
constexpr uint32_t kGateSliceMs = 50;
// The report wait of a recording with rotations.
constexpr uint32_t kRotationSliceMs = 100;
// Tail transfers of one stream at most, each until the count it asked.
constexpr int kTailRounds = 4;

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
    if (!m_thread.Start([this] { return Run(); }, plat::ThreadPriority::AboveNormal, "vorn recorder"))
        return this;
    std::unique_lock<std::mutex> lock(m_startLock);
    m_startSignal.wait(lock, [this] { return m_bStarted; });
    return this;
}

void CStreamRecorder::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_passLock);
        m_bStop = true;
        if (m_tail == Tail::Held)
            m_tail = Tail::None;
    }
    m_passEnded.notify_all();
}

void CStreamRecorder::StopHoldingTail()
{
    std::lock_guard<std::mutex> lock(m_passLock);
    m_bStop = true;
    if (m_tail == Tail::None && m_thread.Running())
        m_tail = Tail::Held;
}

bool CStreamRecorder::TakeTail(uint32_t timeoutMs)
{
    {
        std::lock_guard<std::mutex> lock(m_passLock);
        if (m_tail != Tail::Held)
            return false;
        m_tail = Tail::Asked;
    }
    m_passEnded.notify_all();
    // A worker still waiting for a report leaves its loop now.
    if (g_hDataReady)
        plat::SetEvent(g_hDataReady);
    std::unique_lock<std::mutex> lock(m_passLock);
    const bool taken = m_passEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                            [this] { return m_tail == Tail::Taken; });
    if (!taken)
        m_bTailGivenUp = true;
    return taken;
}

void CStreamRecorder::TakeHeldTail()
{
    std::unique_lock<std::mutex> lock(m_passLock);
    m_passEnded.wait(lock, [this] { return m_tail != Tail::Held; });
    if (m_tail != Tail::Asked)
        return;
    m_bInPass = true;
    lock.unlock();
    // Until the count is 0: words that a pass left in the card FIFO (one
    // whose remainder went unread) come out ahead of the counted ones.
    for (bool streamA : {true, false})
        for (int round = 0; round < kTailRounds && !m_bTailGivenUp; ++round)
            if (TransferWaiting(streamA, true) <= 0)
                break;
    lock.lock();
    m_bInPass = false;
    m_tail = Tail::Taken;
    lock.unlock();
    m_passEnded.notify_all();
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

    // Polled passes: the report wait is one poll period; with rotations it
    // is short too, so that a rotation comes when asked and not only with
    // the next report. The time-out message then comes once 6 s have passed
    // without a report or a byte.
    const bool sliced = m_pollPeriodMs || m_nextFiles;
    const uint32_t waitMs = m_pollPeriodMs ? m_pollPeriodMs : (m_nextFiles ? kRotationSliceMs : kDataReadyTimeoutMs);
    auto lastData = std::chrono::steady_clock::now();
    while (!m_bStop) {
        // The gate, waited for in slices: a stop whose sequence closes the
        // gate just before this wait begins still ends the worker (and its
        // closing fields go in) instead of leaving it here until Close.
        uint32_t gate = plat::WaitForEvent(g_hRecordEvent, kGateSliceMs);
        while (gate == plat::kWaitTimeout && !m_bStop)
            gate = plat::WaitForEvent(g_hRecordEvent, kGateSliceMs);
        if (m_bStop)
            break;
        const uint32_t result = plat::WaitForEvent(g_hDataReady, waitMs);
        const bool poll = m_pollPeriodMs && result == plat::kWaitTimeout && gate == 0;
        {
            std::lock_guard<std::mutex> lock(m_passLock);
            if (m_bStop)
                break;
            m_bInPass = result == 0 || poll;
        }
        plat::ResetEvent(g_hDataReady);
        bool moved = false;
        if (result == 0 || poll) {
            moved = RunPass(result == 0) > 0;
            {
                std::lock_guard<std::mutex> lock(m_passLock);
                m_bInPass = false;
            }
            m_passEnded.notify_all();
        }
        const auto now = std::chrono::steady_clock::now();
        if (result == 0 || moved) {
            lastData = now;
        } else if (result == plat::kWaitTimeout && gate == 0) {
            if (!sliced || now - lastData >= std::chrono::milliseconds(kDataReadyTimeoutMs)) {
                cardlib::ShowError(cardlib::FormatText("Buffer Transfer: Timeout %d",
                                                       static_cast<int>(plat::kWaitTimeout)));
                lastData = now;
            }
        } else {
            std::this_thread::sleep_for(kFailedWaitPause);
        }
        // A rotation asked for goes between this pass and the next; the
        // stop sequence waits for it as for a pass.
        if (m_bRotate) {
            {
                std::lock_guard<std::mutex> lock(m_passLock);
                if (m_bStop)
                    break;
                m_bInPass = true;
            }
            Rotate();
            {
                std::lock_guard<std::mutex> lock(m_passLock);
                m_bInPass = false;
            }
            m_passEnded.notify_all();
        }
    }

    // What the card still holds, once the stop sequence has stopped its
    // input; then every stored byte is in its file before the closing
    // fields move the file position.
    TakeHeldTail();
    FinishFiles();
    m_bFinished = true;
    return 0;
}

void CStreamRecorder::FinishFiles()
{
    if (m_pWriter)
        m_pWriter->Drain();
    NoteWriteFailures();
    record::WriteClosingFields(m_fileA);
    record::WriteClosingFields(m_fileB);
    NoteWriteFailures();
}

void CStreamRecorder::NoteWriteFailures()
{
    if (m_fileA.WriteFailing() || m_fileB.WriteFailing())
        m_bWriteFailed = true;
}

void CStreamRecorder::Rotate()
{
    m_bRotate = false;
    // What the card has taken up to now goes into the files that end: the
    // next report could be seconds away.
    for (bool streamA : {true, false})
        TransferWaiting(streamA, false);
    FinishFiles();
    if (m_nextFiles)
        m_nextFiles();
    if (m_pWriter)
        m_pWriter->Restart();
    ++m_nRotations;
}

int32_t CStreamRecorder::RunPass(bool report)
{
    int32_t moved = 0;
    if (report) {
        CInterruptMonitor* monitor = g_pIntMonitor;
        const bool readyA = monitor && monitor->m_bStreamAReady;
        const bool readyB = monitor && monitor->m_bStreamBReady;
        // Passes that take whole counts also answer a report with them: a
        // poll may have taken most of what the report announced.
        for (bool streamA : {true, false}) {
            if (!(streamA ? readyA : readyB))
                continue;
            // A count that is not the card's answer: the report's pass.
            const int32_t bytes = m_pollPeriodMs ? TransferWaiting(streamA, false) : -1;
            if (bytes < 0)
                TransferStream(streamA);
            else
                moved += bytes;
        }
        // The next report may raise an interrupt again.
        ChangeAndSend(ControlWord::IntCsr, 0, ICSR_INMBOX_IRQ);
        return moved;
    }
    for (bool streamA : {true, false})
        moved += std::max(TransferWaiting(streamA, false), 0);
    return moved;
}

int32_t CStreamRecorder::ReadBlocks(bool streamA, int32_t total, bool stopEnds)
{
    int32_t done = 0;
    while (done < total) {
        if (stopEnds ? m_bTailGivenUp.load() : m_bStop.load())
            break;
        const int32_t length = std::min(m_nBlockSize, total - done);
        ReadBlock(length, streamA);
        StoreBlock(streamA, length);
        done += length;
    }
    return done;
}

void CStreamRecorder::TransferStream(bool streamA)
{
    const uint32_t transfer = streamA ? (CW2_A_XFER | CW2_FIFO_READ) : (CW2_B_XFER | CW2_FIFO_READ);
    const uint32_t xfer = streamA ? CW2_A_XFER : CW2_B_XFER;

    // A count that is not the card's answer to this request (a card that
    // stops answering leaves its last answer in the mailbox, which may be
    // the other stream's count or the FIFO's) would size the remainder
    // wrongly and leave this stream's words in the card FIFO for the other
    // stream's pass. The report itself says the stream holds a report's
    // worth: a pass of that size leaves the FIFO full behind its blocks.
    bool answered = false;
    int32_t waiting = QueryBytesRemaining(streamA ? 1 : 2, &answered);
    if (!answered)
        waiting = kBufferSize;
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

    TransferRemainder(streamA, waiting - std::max(m_nBlocks, 0) * m_nBlockSize);
    ReadBlock(m_nTail, streamA);
    StoreBlock(streamA, m_nTail);

    ChangeAndSend(ControlWord::Control2, transfer, 0);
}

int32_t CStreamRecorder::TransferWaiting(bool streamA, bool inputStopped)
{
    const uint32_t transfer = streamA ? (CW2_A_XFER | CW2_FIFO_READ) : (CW2_B_XFER | CW2_FIFO_READ);
    const uint32_t xfer = streamA ? CW2_A_XFER : CW2_B_XFER;

    // Every byte of the count is read, so the count must be the card's
    // answer to this request: an answer left from an earlier one (a card
    // that does not answer) could leave this stream's words in the
    // controller's FIFO for the other stream.
    bool answered = false;
    const int32_t waiting = QueryBytesRemaining(streamA ? 1 : 2, &answered);
    if (!answered)
        return -1;
    if (waiting <= 0)
        return 0;
    // With the input running, the FIFOs must fill behind the blocks, so
    // that the remainder and the tail are whole and the tail leaves nothing
    // of this stream in the controller's FIFO.
    const int32_t fifos = kCardFifoBytes + m_nTail;
    if (!inputStopped && waiting < fifos)
        return 0;
    const int32_t blockBytes = waiting > fifos ? waiting - fifos : 0;

    ChangeAndSend(ControlWord::Control2, 0, transfer);
    plat::ResetEvent(g_hFifoReadDone);
    const int32_t read = ReadBlocks(streamA, blockBytes, inputStopped);
    ChangeAndSend(ControlWord::Control2, xfer, 0);

    // What the count leaves in the FIFOs: the card FIFO's remainder, and in
    // the controller's FIFO 32 bytes, or once the input has stopped what is
    // left of the count.
    const int32_t left = waiting - read;
    const int32_t remainder = TransferRemainder(streamA, left);
    const int32_t tail = std::min<int32_t>(left - remainder, m_nTail);
    if (tail > 0) {
        ReadBlock(tail, streamA);
        StoreBlock(streamA, tail);
    }

    ChangeAndSend(ControlWord::Control2, transfer, 0);
    return read + remainder + std::max(tail, 0);
}

int32_t CStreamRecorder::TransferRemainder(bool streamA, int32_t left)
{
    // Without the card's answer, what the count leaves behind the blocks
    // less the controller's tail, at most a full card FIFO (which it is
    // once the count exceeds the blocks by both FIFOs).
    bool answered = false;
    int32_t remainder = QueryBytesRemaining(0, &answered);
    if (!answered)
        remainder = std::clamp<int32_t>(left - m_nTail, 0, kCardFifoBytes);
    m_nRemainder = static_cast<int16_t>(remainder);
    if (m_nRemainder <= 0)
        return 0;
    ReadBlock(m_nRemainder, streamA);
    StoreBlock(streamA, m_nRemainder);
    return m_nRemainder;
}

void CStreamRecorder::StoreBlock(bool streamA, int32_t length)
{
    if (length > 0) {
        m_aqwStored[streamA ? 0 : 1] += static_cast<uint64_t>(length);
        if (m_pTap)
            m_pTap->OnStored(streamA, Buffer(streamA), static_cast<uint32_t>(length));
    }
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
    if (file.WriteFailing())
        m_bWriteFailed = true;
    const uint64_t length64 = m_pWriter && !file.WriteFailing() ? m_pWriter->StoredLength(streamA)
                                                                : file.Length();
    const int32_t fileLength = static_cast<int32_t>(static_cast<uint32_t>(length64));
    cardlib::ShowField(IDC_MESSAGE, cardlib::FormatText("%d", fileLength));
}

int32_t CStreamRecorder::QueryBytesRemaining(int which, bool* answered)
{
    if (answered)
        *answered = false;
    if (which < 0 || which > 2)
        return 0;
    uint32_t words = 0;
    {
        std::lock_guard<std::mutex> lock(g_statusExchangeLock);
        bool fresh = false;
        if (WriteMailBox(1, kBytesRemainingQuery[which]) == 0) {
            if (ReadMailBoxAnswer(2, &words, &fresh) != 0)
                words = 0;
            else if (answered)
                *answered = fresh && (words >> kAnswerPageShift) == static_cast<uint32_t>(which);
        }
    }
    const uint32_t mask = which == 0 ? kFifoWordsMask : kStreamWordsMask;
    return static_cast<int32_t>((words & mask) * 4);
}

void CStreamRecorder::ReadBlock(int32_t length, bool streamA)
{
    cardlib::ReadFifoBlock(length, Buffer(streamA));
}
