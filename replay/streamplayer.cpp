#include "replay/streamplayer.h"

#include "cardlib/dmafifo.h"
#include "cardlib/intmonitor.h"
#include "cardlib/maindlg.h"
#include "cardlib/report.h"
#include "cardlib/session.h"
#include "control/controlbits.h"
#include "platform/beep.h"
#include "platform/event.h"
#include "platform/spinwait.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

CStreamPlayer* g_pPlayer = nullptr;
plat::EventHandle g_hTransferIdleEvent = 0;

namespace {

// A wait that failed (an event that does not exist) is retried after this
// pause instead of at once.
constexpr auto kFailedWaitPause = std::chrono::milliseconds(50);
// The card's report repeat interval: the pause after a report of outputs
// that have nothing more to play.
constexpr uint32_t kDoneReportPauseMs = 100;

} // namespace

std::unique_ptr<CStreamPlayer> CStreamPlayer::Create(replay::CReplayFile& fileA,
                                                     replay::CReplayFile& fileB, Staging staging)
{
    return std::unique_ptr<CStreamPlayer>(new (std::nothrow) CStreamPlayer(fileA, fileB, staging));
}

CStreamPlayer::CStreamPlayer(replay::CReplayFile& fileA, replay::CReplayFile& fileB, Staging staging)
    : m_fileA(fileA), m_fileB(fileB), m_staging(staging)
{
}

CStreamPlayer::~CStreamPlayer()
{
    if (m_thread.Running()) {
        Stop();
        if (g_hReplayEvent)
            plat::SetEvent(g_hReplayEvent);
        if (g_hDataReady)
            plat::SetEvent(g_hDataReady);
        Join();
    }
    EndStager();
    if (g_hTransferIdleEvent) {
        plat::CloseEvent(g_hTransferIdleEvent);
        g_hTransferIdleEvent = 0;
    }
    if (g_pPlayer == this)
        g_pPlayer = nullptr;
}

CStreamPlayer* CStreamPlayer::Start()
{
    m_bufA.fill(kFillA);
    m_bufB.fill(kFillB);
    m_nBlockSize = kBlockSize;
    m_bStop = false;
    if (g_hTransferIdleEvent)
        plat::CloseEvent(g_hTransferIdleEvent);
    g_hTransferIdleEvent = plat::CreateEvent(true);
    StartStager();
    m_thread.Start([this] { return Run(); }, plat::ThreadPriority::Normal, "vorn player");
    return this;
}

void CStreamPlayer::StartStager()
{
    // The stager and the sending thread hand each block over twice; that
    // pays only where each of them, and the interrupt monitor, has a
    // processor of its own. With fewer processors they would take turns on
    // the same ones, and one thread does the whole block faster.
    if (m_stager.Running() || m_staging == Staging::Never
        || (m_staging == Staging::WhereItPays && plat::AllowedProcessorCount() < 4))
        return;
    m_hRunGiven = plat::CreateEvent(false);
    m_hBlockStaged = plat::CreateEvent(false);
    m_hCommonFree = plat::CreateEvent(false);
    m_bStagerQuit = false;
    if (m_hRunGiven && m_hBlockStaged && m_hCommonFree
        && m_stager.Start([this] { return StagerBody(); }, plat::ThreadPriority::Normal, "vorn stager"))
        return;
    // Without a stager the blocks are read and copied where they are sent.
    EndStager();
}

void CStreamPlayer::EndStager()
{
    if (m_stager.Running()) {
        m_bStagerQuit = true;
        plat::SetEvent(m_hRunGiven);
        m_stager.Join();
    }
    for (plat::EventHandle* event : {&m_hRunGiven, &m_hBlockStaged, &m_hCommonFree}) {
        if (*event)
            plat::CloseEvent(*event);
        *event = 0;
    }
}

uint32_t CStreamPlayer::StagerBody()
{
    for (;;) {
        plat::WaitForEvent(m_hRunGiven, plat::kInfinite);
        if (m_bStagerQuit)
            return 0;
        const StageRun run = m_run;
        for (int32_t i = 0; i < run.count; ++i) {
            StagedBlock block;
            if (!(run.stopEnds && m_bStop)) {
                block.result = ReadIntoBuffer(run.streamA, m_nBlockSize, block.bytesRead);
                block.bRead = true;
            }
            // The common buffer still holds the block before until it is sent.
            if (i > 0)
                plat::WaitForEvent(m_hCommonFree, plat::kInfinite);
            if (block.bRead && !m_bStop) {
                cardlib::StageFifoBlock(m_nBlockSize, Buffer(run.streamA));
                block.bCopied = true;
            }
            m_staged = block;
            plat::SetEvent(m_hBlockStaged);
        }
    }
}

void CStreamPlayer::Stop()
{
    m_bStop = true;
}

void CStreamPlayer::Join()
{
    if (m_thread.Running())
        m_thread.Join();
}

uint32_t CStreamPlayer::Run()
{
    m_nBlocks = kBufferSize / m_nBlockSize;
    while (!m_bStop) {
        plat::ResetEvent(g_hTransferIdleEvent);
        plat::WaitForEvent(g_hReplayEvent, plat::kInfinite);
        const uint32_t result = plat::WaitForEvent(g_hDataReady, kDataReadyTimeoutMs);
        if (m_bStop)
            break;
        plat::ResetEvent(g_hDataReady);
        if (result == 0) {
            // The cycle that a stop releases finds the gate closed: the card
            // is out of replay mode and its host-to-card completion interrupt
            // is off, so blocks sent now would each wait out their 5 s and
            // take file data that never reaches the line. The streams of the
            // last report are fed only while the replay runs.
            const bool replaying = BeginPass();
            CInterruptMonitor* monitor = g_pIntMonitor;
            if (monitor && replaying) {
                ++m_nPasses;
                const bool readyA = monitor->m_bStreamAReady, readyB = monitor->m_bStreamBReady;
                if (readyA)
                    FeedStream(true);
                if (readyB)
                    FeedStream(false);
                // An output whose file has played once stays ready, and the
                // card reports it again as soon as the interrupt is on: a
                // report of nothing but such outputs waits a repeat interval
                // first instead of turning into a loop of empty passes.
                if ((!readyA || Done(true)) && (!readyB || Done(false)) && (readyA || readyB))
                    plat::WaitForEvent(g_hDataReady, kDoneReportPauseMs);
            }
            // The card's next report may raise an interrupt again.
            if (CMainDlgCore* dlg = g_pMainDlg)
                dlg->ChangeAndSend(ControlWord::IntCsr, 0, ICSR_INMBOX_IRQ);
            EndPass();
        } else if (result == plat::kWaitTimeout) {
            cardlib::ShowError(cardlib::FormatText("Buffer Transfer: Timeout %d",
                                                   static_cast<int>(plat::kWaitTimeout)));
        } else {
            // No gate or no report event: the session is not (or no longer)
            // open; wait for the stop without spinning.
            std::this_thread::sleep_for(kFailedWaitPause);
        }
        plat::SetEvent(g_hTransferIdleEvent);
    }
    return 0;
}

bool CStreamPlayer::BeginPass()
{
    std::unique_lock<std::mutex> lock(m_passLock);
    m_passEnded.wait(lock, [this] { return !m_bInPass && !m_bGateClosing; });
    m_bInPass = true;
    return plat::WaitForEvent(g_hReplayEvent, 0) == 0;
}

void CStreamPlayer::EndPass()
{
    {
        std::lock_guard<std::mutex> lock(m_passLock);
        m_bInPass = false;
    }
    m_passEnded.notify_all();
}

void CStreamPlayer::CloseGateBetweenPasses(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_passLock);
    // No pass begins while the stop waits: at the unlimited rate the card
    // asks for the next pass as soon as one ends, and the worker would take
    // the lock again before this thread is awake to see it free.
    m_bGateClosing = true;
    m_passEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_bInPass; });
    plat::ResetEvent(g_hReplayEvent);
    m_bGateClosing = false;
    lock.unlock();
    m_passEnded.notify_all();
}

void CStreamPlayer::FeedStream(bool streamA)
{
    m_nBlocks = kBufferSize / m_nBlockSize;
    SendBlocks(streamA, m_nBlocks - 1, true);
}

void CStreamPlayer::SendBlocks(bool streamA, int32_t count, bool stopEnds)
{
    if (count <= 0)
        return;
    // Where it pays, a run goes through the stager only while a processor is
    // spare: with the processors taken by other work the two threads would
    // take turns on them, and one thread does the blocks faster.
    const bool timed = m_staging == Staging::WhereItPays && m_stager.Running()
                       && plat::WatchAllowed() == plat::WatchKind::Spin;
    const bool staged = m_stager.Running() && (m_staging == Staging::Always || (timed && m_pace.NextStaged()));
    const auto start = std::chrono::steady_clock::now();
    if (staged)
        SendStagedBlocks(streamA, count, stopEnds);
    else
        SendBlocksHere(streamA, count, stopEnds);
    // A run that a stop cut short says nothing of the pace.
    if (timed && !m_bStop)
        m_pace.Ran(staged, (std::chrono::steady_clock::now() - start) / count);
}

void CStreamPlayer::SendStagedBlocks(bool streamA, int32_t count, bool stopEnds)
{
    m_run = {streamA, count, stopEnds};
    plat::SetEvent(m_hRunGiven);
    for (int32_t i = 0; i < count; ++i) {
        plat::WaitForEvent(m_hBlockStaged, plat::kInfinite);
        const StagedBlock block = m_staged;
        // One look at the stop request decides the block: sent, or, where a
        // stop ends the reads, not read either.
        if (block.bCopied && !m_bStop) {
            const int32_t length = SendLength(streamA, block.result, block.bytesRead, m_nBlockSize);
            if (length > 0 && cardlib::SendStagedFifoBlock(length, streamA))
                m_aqwSent[streamA ? 0 : 1] += static_cast<uint64_t>(length);
        } else if (block.bRead && stopEnds)
            File(streamA).Unread(block.result, block.bytesRead);
        if (i + 1 < count)
            plat::SetEvent(m_hCommonFree);
    }
}

void CStreamPlayer::SendBlocksHere(bool streamA, int32_t count, bool stopEnds)
{
    // Each block is read straight into the common buffer, where the card
    // takes it from, and the stream buffer gets its copy of the stream's
    // last bytes once, after the run: the card and the stream buffer see
    // the bytes that FillBlock and SendBlock give, with one copy a run
    // instead of one a block. A read that comes back short (or not at all)
    // leaves the rest of the block as the stream had it before: from the
    // run's second block on, the common buffer holds that already; for the
    // first, the stream buffer does. Without a common buffer to take the
    // block, it is read into the stream buffer, as FillBlock reads it.
    uint8_t* const common = cardlib::FifoStagingBuffer(m_nBlockSize);
    uint8_t* const target = common ? common : Buffer(streamA);
    bool commonHolds = false;   // the common buffer holds the stream's last bytes
    for (int32_t i = 0; i < count; ++i) {
        if (stopEnds && m_bStop)
            continue;
        const uint8_t* const before = common && !commonHolds ? Buffer(streamA) : nullptr;
        uint32_t bytesRead = 0;
        const replay::CReplayFile::ReadResult result = ReadInto(streamA, target, m_nBlockSize, bytesRead, before);
        commonHolds = common != nullptr;
        const int32_t length = SendLength(streamA, result, bytesRead, m_nBlockSize);
        if (length > 0 && !m_bStop && cardlib::SendStagedFifoBlock(length, streamA))
            m_aqwSent[streamA ? 0 : 1] += static_cast<uint64_t>(length);
    }
    if (commonHolds)
        std::memcpy(Buffer(streamA), common, static_cast<size_t>(m_nBlockSize));
}

int32_t CStreamPlayer::FillBlock(bool streamA, int32_t length)
{
    uint32_t bytesRead = 0;
    const replay::CReplayFile::ReadResult result = ReadIntoBuffer(streamA, length, bytesRead);
    return SendLength(streamA, result, bytesRead, length);
}

int32_t CStreamPlayer::SendLength(bool streamA, replay::CReplayFile::ReadResult result, uint32_t bytesRead,
                                  int32_t length)
{
    using ReadResult = replay::CReplayFile::ReadResult;
    if (File(streamA).Rule() != replay::CReplayFile::EndRule::Once)
        return length;
    if (result == ReadResult::Finished) {
        m_abDone[streamA ? 0 : 1] = true;
        return 0;
    }
    return result == ReadResult::Data ? static_cast<int32_t>((bytesRead + 3) / 4 * 4) : length;
}

replay::CReplayFile::ReadResult CStreamPlayer::ReadIntoBuffer(bool streamA, int32_t length, uint32_t& bytesRead)
{
    return ReadInto(streamA, Buffer(streamA), length, bytesRead, nullptr);
}

replay::CReplayFile::ReadResult CStreamPlayer::ReadInto(bool streamA, uint8_t* buffer, int32_t length,
                                                        uint32_t& bytesRead, const uint8_t* before)
{
    bytesRead = 0;
    if (length <= 0 || length > kBufferSize)
        return replay::CReplayFile::ReadResult::Failed;
    // No file, or a failed read: the buffer keeps its bytes, nothing shown.
    const replay::CReplayFile::ReadResult result =
        File(streamA).ReadBlock(buffer, static_cast<uint32_t>(length), &bytesRead);
    if (before && bytesRead < static_cast<uint32_t>(length))
        std::memcpy(buffer + bytesRead, before + bytesRead, static_cast<size_t>(length) - bytesRead);
    if (result == replay::CReplayFile::ReadResult::EndOfFile)
        plat::Beep(kEndOfFileBeepHz, kEndOfFileBeepMs);
    // The last block of a file played once that ends inside a word: the
    // word's other bytes are 0.
    if (result == replay::CReplayFile::ReadResult::Data && bytesRead % 4 != 0
        && File(streamA).Rule() == replay::CReplayFile::EndRule::Once)
        std::memset(buffer + bytesRead, 0, 4 - bytesRead % 4);
    return result;
}

void CStreamPlayer::SendBlock(int32_t length, bool streamA)
{
    if (cardlib::SendFifoBlock(length, streamA, Buffer(streamA), m_bStop))
        m_aqwSent[streamA ? 0 : 1] += static_cast<uint64_t>(length);
}
