#include "dab/etichecker.h"

#include <cstring>

namespace dab {

void CEtiChecker::AddEvent(EtiEventKind kind, uint64_t offset, uint64_t value, uint64_t expected, BitForm form)
{
    ListEvent(m_report.events, m_report.eventsNotListed, EtiEvent{kind, offset, value, expected, form});
}

void CEtiChecker::OnSyncFound(uint64_t offset, BitForm form, uint64_t skipped, bool first)
{
    if (first) {
        m_report.found = true;
        m_report.firstFrameOffset = offset;
        m_report.form = form;
        // Bytes before the first frame are no defect, unless the frames
        // were lost there already (an ETI file's damaged first record).
        if (m_report.syncLosses == 0)
            return;
    }
    ++m_report.resyncs;
    m_report.droppedBytes += skipped;
    AddEvent(EtiEventKind::SyncFound, offset, skipped, 0, form);
}

void CEtiChecker::OnSyncLost(uint64_t offset)
{
    ++m_report.syncLosses;
    m_bContinuous = false;
    AddEvent(EtiEventKind::SyncLost, offset);
}

void CEtiChecker::CheckConfiguration(const EtiScanFrame& frame)
{
    const EtiHeader& h = *frame.header;
    if (!m_bHaveConfig) {
        m_bHaveConfig = true;
        m_config = h;
        m_report.mode = EtiMode(h.mid);
        m_report.streams.assign(h.streams, h.streams + h.nst);
        return;
    }
    bool same = h.mid == m_config.mid && h.ficf == m_config.ficf && h.nst == m_config.nst;
    for (unsigned i = 0; same && i < h.nst; ++i) {
        const EtiStream& a = h.streams[i];
        const EtiStream& b = m_config.streams[i];
        same = a.scid == b.scid && a.sad == b.sad && a.tpl == b.tpl && a.stl == b.stl;
    }
    if (!same) {
        ++m_report.configChanges;
        AddEvent(EtiEventKind::ConfigChange, frame.offset);
        m_config = h;
    }
}

void CEtiChecker::OnFrame(const EtiScanFrame& frame)
{
    ++m_report.frames;
    m_report.lastFrameOffset = frame.offset;
    const EtiHeader& h = *frame.header;
    if (!frame.syncOk) {
        ++m_report.syncWordErrors;
        AddEvent(EtiEventKind::SyncWord, frame.offset, ReadBigEndian24(frame.bytes + 1));
    }
    if (frame.bytes[0] != kErrNone) {
        ++m_report.errFrames;
        AddEvent(EtiEventKind::ErrField, frame.offset, frame.bytes[0]);
    }
    if (!frame.headerOk) {
        // Nothing of this frame can be trusted; the count goes on as if its
        // FCT and FP were the ones due.
        ++m_report.headerCrcFailures;
        AddEvent(EtiEventKind::HeaderCrc, frame.offset);
        if (m_bContinuous) {
            m_previousFct = static_cast<uint8_t>((m_previousFct + 1) % kFctPeriod);
            m_previousFp = static_cast<uint8_t>((m_previousFp + 1) % 8);
        }
        return;
    }
    if (m_bContinuous) {
        const unsigned due = (m_previousFct + 1u) % kFctPeriod;
        if (h.fct != due) {
            ++m_report.fctJumps;
            m_report.missingFrames += (h.fct + kFctPeriod - due) % kFctPeriod;
            AddEvent(EtiEventKind::FctJump, frame.offset, h.fct, due);
        } else {
            const unsigned fpDue = (m_previousFp + 1u) % 8;
            if (h.fp != fpDue && h.fp != h.fct % 8) {
                ++m_report.fpJumps;
                AddEvent(EtiEventKind::FpJump, frame.offset, h.fp, fpDue);
            }
        }
    }
    m_bContinuous = true;
    m_previousFct = h.fct;
    m_previousFp = h.fp;
    CheckConfiguration(frame);

    if (!(frame.note ? frame.note->mstCrcOk : EtiMstCrcOk(frame.bytes, h))) {
        ++m_report.mstCrcFailures;
        AddEvent(EtiEventKind::MstCrc, frame.offset);
    }
    const size_t ficLength = EtiFicLength(h);
    const size_t fic = EtiMstOffset(h);
    for (size_t at = 0; at + kFibSize <= ficLength; at += kFibSize) {
        if (!m_fic.FeedFib(frame.bytes + fic + at)) {
            ++m_report.fibCrcFailures;
            AddEvent(EtiEventKind::FibCrc, frame.offset + fic + at, at / kFibSize);
        }
    }
}

void CEtiChecker::Finish(uint64_t trailingBytes, uint64_t trailingOffset, bool inSync)
{
    m_report.ensemble = m_fic.Ensemble();
    m_report.endsInSync = inSync;
    m_report.trailingBytes = trailingBytes;
    m_report.trailingOffset = trailingOffset;
}

void CEtiChecker::Finish(const CEtiScanner& scanner)
{
    m_report.ensemble = m_fic.Ensemble();
    m_report.endsInSync = scanner.InSync();
    m_report.trailingBytes = scanner.TrailingBytes();
    m_report.trailingOffset = scanner.TrailingOffset();
}

} // namespace dab
