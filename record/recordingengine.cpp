#include "record/recordingengine.h"

#include "cardlib/maindlg.h"
#include "cardlib/session.h"
#include "platform/event.h"
#include "platform/trace.h"

namespace record {

namespace {

// Control word 1.
constexpr uint32_t kCw1RunStep1 = 0x00100000;
constexpr uint32_t kCw1RunStep2 = 0x00200000;
constexpr uint32_t kCw1RunLoad = 0x01040000;   // CW1_LOAD with bit 18 of CW1_RUN
constexpr uint32_t kCw1Load = 0x01000000;
constexpr uint32_t kCw1Run = 0x00340000;
// Control word 2.
constexpr uint32_t kCw2Active = 0x003;         // A and B active
constexpr uint32_t kCw2ResetA = 0x040;
constexpr uint32_t kCw2ResetB = 0x080;
constexpr uint32_t kCw2Reset = kCw2ResetA | kCw2ResetB;
constexpr uint32_t kCw2Record = 0xC00;         // A and B in record direction
constexpr uint32_t kCw2Setup = 0x100;
// Interrupt control value.
constexpr uint32_t kIcsrWriteDone = 0x4000;    // card-to-host transfer complete
constexpr uint32_t kIcsrInMailbox = 0x1F00;    // byte 3 of incoming mailbox 4, and its enable
constexpr uint32_t kIcsrInMailboxIrq = 0x1000;

} // namespace

CRecordingEngine::~CRecordingEngine()
{
    StopForClose();
    m_pRecorder.reset();
}

std::string CRecordingEngine::StreamPath(bool streamA) const
{
    const std::string native = NativePath(streamA ? kStreamAPath : kStreamBPath);
    if (m_directory.empty())
        return native;
    // "./StreamA.vrn" in another directory.
    const std::string name = native.substr(native.find_last_of('/') + 1);
    return m_directory + "/" + name;
}

void CRecordingEngine::OnWrite(CMainDlgCore& dlg, bool& running, const MenuStep& menu)
{
    if (!running)
        StartSequence(dlg, running, menu);
    else
        StopSequence(dlg, running, menu);
}

void CRecordingEngine::OpenStreamFile(CRecordFile& file, bool streamA)
{
    file.Close();
    if (m_opener) {
        m_opener(file, streamA);
        return;
    }
    const std::string path = StreamPath(streamA);
    uint32_t error = 0;
    if (!file.CreateOrTruncate(path, &error))
        plat::Trace("Can't open file %s, error = %u\n", path.c_str(), error);
}

void CRecordingEngine::StartSequence(CMainDlgCore& dlg, bool& running, const MenuStep& menu)
{
    // 1.
    running = true;

    // 2. A new recorder each time; its worker has written the ICSR (0)
    // when Start returns. Without one the sequence goes on and nothing is
    // recorded.
    std::unique_ptr<CStreamRecorder> previous = std::move(m_pRecorder);
    m_pRecorder = CStreamRecorder::Create(m_fileA, m_fileB);
    if (m_pRecorder) {
        m_pRecorder->SetPollPeriod(m_pollPeriodMs);
        m_pRecorder->SetStreamTap(m_pTap);
        if (m_bRotates)
            m_pRecorder->SetRotation([this] { NextFiles(); });
        m_pRecorder->Start();
    }
    g_pRecorder = m_pRecorder.get();

    // 3.
    if (menu)
        menu(true);

    // The last recording's closing fields are in its files before they are
    // closed and created again.
    if (previous) {
        previous->Stop();
        previous->Join();
        previous.reset();
    }

    // 4., 5.
    OpenStreamFile(m_fileA, true);
    OpenStreamFile(m_fileB, false);

    // 6. Both streams inactive, in reset and in record direction.
    dlg.ChangeAndSend(ControlWord::Control2, kCw2Active, kCw2Reset | kCw2Record);
    // 7.
    dlg.ChangeAndSend(ControlWord::Control2, 0, kCw2Setup);
    // 8. Run and load.
    dlg.ChangeAndSend(ControlWord::Control1, 0, kCw1RunStep1 | kCw1RunStep2 | kCw1RunLoad);
    // 9.
    dlg.ChangeAndSend(ControlWord::Control1, kCw1Load, 0);
    // 10. Card-to-host completion and the buffer-ready report.
    dlg.ChangeAndSend(ControlWord::IntCsr, 0, kIcsrWriteDone | kIcsrInMailbox);
    // 11. Streams out of reset: the card's input words count from 0.
    dlg.ChangeAndSend(ControlWord::Control2, kCw2ResetA | kCw2ResetB, 0);
    // 12.
    dlg.ChangeAndSend(ControlWord::Control2, kCw2Setup, 0);
    // 13.
    plat::ResetEvent(g_hDataReady);
    // 14.
    WriteFileHeader(m_fileA);
    WriteFileHeader(m_fileB);
    // 15. Both streams active: the card records.
    dlg.ChangeAndSend(ControlWord::Control2, 0, kCw2Active);
    // 16. The gate opens.
    plat::SetEvent(g_hRecordEvent);
}

void CRecordingEngine::RequestRotation()
{
    if (CStreamRecorder* recorder = g_pRecorder)
        recorder->RequestRotation();
}

void CRecordingEngine::NextFiles()
{
    OpenStreamFile(m_fileA, true);
    OpenStreamFile(m_fileB, false);
    WriteFileHeader(m_fileA);
    WriteFileHeader(m_fileB);
}

void CRecordingEngine::StopSequence(CMainDlgCore& dlg, bool& running, const MenuStep& menu)
{
    // 1., 2. The recorder's closing fields wait for the tail.
    running = false;
    CStreamRecorder* recorder = g_pRecorder;
    if (recorder)
        recorder->StopHoldingTail();
    // 3. Write stays grayed until the next Open.
    if (menu)
        menu(false);
    StopOnCard(dlg, recorder);
}

void CRecordingEngine::StopOnCard(CMainDlgCore& dlg, CStreamRecorder* recorder)
{
    // 4. The gate closes.
    plat::ResetEvent(g_hRecordEvent);
    // A pass that runs now ends before the DMA completion interrupt goes
    // off, so that its last reads complete.
    const bool passEnded = !recorder || recorder->WaitForPassEnd(CStreamRecorder::kPassEndWaitMs);
    // 5. With a recorder, the buffer-ready report goes off first and the
    // completion interrupt stays on for the tail.
    if (recorder)
        dlg.ChangeAndSend(ControlWord::IntCsr, kIcsrInMailboxIrq, 0);
    else
        dlg.ChangeAndSend(ControlWord::IntCsr, kIcsrWriteDone | kIcsrInMailboxIrq, 0);
    // 6. Written as 0x01000000: the card stops taking words from the lines.
    dlg.AssignAndSend(ControlWord::Control1, (0u | kCw1Load) & ~kCw1Run);
    // 7. Written as 0.
    dlg.ChangeAndSend(ControlWord::Control1, kCw1Load, 0);
    // What the card still holds of each stream goes into the files before
    // the reset would drop it (a stuck pass leaves it: the DMA is hung).
    if (recorder) {
        // A pass that is still stuck gives its tail up: the worker writes the
        // closing fields once the pass has ended by its time-out, instead of
        // waiting for a tail that nobody asks for any more.
        if (passEnded)
            recorder->TakeTail(CStreamRecorder::kTailWaitMs);
        else
            recorder->Stop();
        dlg.ChangeAndSend(ControlWord::IntCsr, kIcsrWriteDone, 0);
    }
    // 8. Streams inactive and in reset.
    dlg.ChangeAndSend(ControlWord::Control2, kCw2Active, kCw2Reset);
    // 9. Wakes the worker, which writes the closing fields and ends.
    plat::SetEvent(g_hDataReady);
}

void CRecordingEngine::StopForClose()
{
    CStreamRecorder* recorder = m_pRecorder.get();
    if (!recorder)
        return;
    // A recording that still runs ends on the card as at a stop, so that
    // what the card holds reaches the files; m_bRunning stays as it is.
    if (recorder->Running() && !recorder->m_bStop && g_pRecorder == recorder && g_pMainDlg && g_hRecordEvent
        && g_hDataReady) {
        recorder->StopHoldingTail();
        StopOnCard(*g_pMainDlg, recorder);
    }
    recorder->Stop();
    if (g_hRecordEvent)
        plat::SetEvent(g_hRecordEvent);
    if (g_hDataReady)
        plat::SetEvent(g_hDataReady);
    if (g_pRecorder == recorder)
        g_pRecorder = nullptr;
    // No worker may use the session's handles or events once Close goes on.
    recorder->Join();
}

} // namespace record
