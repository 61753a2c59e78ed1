#include "cardsim/cardlogic.h"

#include "cardsim/cardregs.h"

#include <algorithm>

namespace cardsim {

using namespace card;

namespace {
uint32_t overrideKey(int mailbox, int page) { return uint32_t(mailbox) << 4 | uint32_t(page); }

// The framing that a stream's frame-code bits (G704, F0, F1) select; F0
// without F1 is reserved and selects nothing a line can carry.
bool framingFromCode(bool g704, bool f0, bool f1, LineFraming& framing) {
    if (f0 && !f1)
        return false;
    if (!f1)
        framing = g704 ? LineFraming::G704 : LineFraming::None;
    else if (f0)
        framing = g704 ? LineFraming::StiNa : LineFraming::StiNi;
    else
        framing = g704 ? LineFraming::EtiNa : LineFraming::EtiNi;
    return true;
}
} // namespace

CCardLogic::CCardLogic(CAmccController& amcc, const Settings& settings)
    : m_amcc(amcc),
      m_settings(settings),
      m_streams{CStream(0, settings.bytesPerSecond, settings.historyBytes),
                CStream(1, settings.bytesPerSecond, settings.historyBytes)},
      m_cardFifo(kCardFifoWords) {}

void CCardLogic::Reset(uint64_t nowNs) {
    m_cw1 = m_cw2 = m_cw4 = 0;
    for (int s = 0; s < 2; ++s) {
        m_streams[s].StartRun();
        m_bTrigger[s] = false;
        m_bWasReady[s] = false;
        m_lastReportNs[s] = 0;
    }
    updateModes(nowNs);
    m_cardFifo.Clear();
    m_bCardFifoOutbound = false;
    m_reportCount = 0;
}

void CCardLogic::OnOutgoingMailbox(int mailbox, uint32_t value, uint64_t nowNs) {
    // Words that arrived under the old settings are counted under them.
    for (CStream& stream : m_streams)
        stream.Run(nowNs);
    switch (mailbox) {
    case 1:
        if (value & cw1::kStatusRequest)
            answerStatusRequest(value);
        else
            applyControl1(value, nowNs);
        break;
    case 2:
        applyControl2(value, nowNs);
        break;
    case 4:
        m_cw4 = value & cw4::kAppliedMask;
        updateTriggers();
        break;
    default:
        break;   // outgoing mailbox 3 carries nothing for this card
    }
}

void CCardLogic::applyControl1(uint32_t value, uint64_t nowNs) {
    m_cw1 = value & cw1::kAppliedMask;
    updateModes(nowNs);
}

void CCardLogic::applyControl2(uint32_t value, uint64_t nowNs) {
    uint32_t old = m_cw2;
    m_cw2 = value & cw2::kAppliedMask;
    bool released = false;
    for (int s = 0; s < 2; ++s) {
        if ((old & cw2::kReset[s]) && !(m_cw2 & cw2::kReset[s])) {
            m_streams[s].StartRun();
            m_bTrigger[s] = false;
            m_bWasReady[s] = false;
            released = true;
        }
    }
    // Receive words of a run that has ended, left in the card FIFO by a host
    // that read only whole blocks, go with the new run (while no card-to-host
    // transfer is selected, so a pass in progress keeps its words).
    if (released && !(m_cw2 & cw2::kFifoRead) && !m_bCardFifoOutbound)
        m_cardFifo.Clear();
    updateModes(nowNs);
    Pump();
}

void CCardLogic::updateModes(uint64_t nowNs) {
    for (int s = 0; s < 2; ++s)
        m_streams[s].SetModes(recording(s), playing(s), nowNs);
}

void CCardLogic::Tick(uint64_t nowNs) {
    for (CStream& stream : m_streams)
        stream.Run(nowNs);
    Pump();
    updateTriggers();
    checkReports(nowNs);
}

void CCardLogic::Pump() {
    int s = transferStream();
    if (cardFifoCarries(false)) {
        CWordFifo& controller = m_amcc.CardToHostFifo();
        m_cardFifo.MoveTo(controller, controller.Free());
        if ((m_cw2 & cw2::kFifoRead) && s >= 0) {
            CWordFifo& receive = m_streams[s].Receive();
            receive.MoveTo(m_cardFifo, m_cardFifo.Free());
            m_cardFifo.MoveTo(controller, controller.Free());
            receive.MoveTo(m_cardFifo, m_cardFifo.Free());
            m_bCardFifoOutbound = false;
        }
    }
    if ((m_cw2 & cw2::kFifoWrite) && s >= 0)
        feedOutput(s);
}

bool CCardLogic::cardFifoCarries(bool outbound) const {
    return m_cardFifo.Empty() || m_bCardFifoOutbound == outbound;
}

// Host words on: card FIFO to the output, controller FIFO to the card FIFO,
// and on to the output as far as it has room.
void CCardLogic::feedOutput(int s) {
    if (!cardFifoCarries(true))
        return;   // receive words still wait in the card FIFO
    CStream& stream = m_streams[s];
    stream.QueueOutputFrom(m_cardFifo);
    if (m_amcc.HostToCardFifo().MoveTo(m_cardFifo, m_cardFifo.Free()) > 0)
        m_bCardFifoOutbound = true;
    stream.QueueOutputFrom(m_cardFifo);
}

uint32_t CCardLogic::ChainWords() const {
    if (!cardFifoCarries(false))
        return 0;
    int s = transferStream();
    uint32_t words = m_cardFifo.Size();
    if ((m_cw2 & cw2::kFifoRead) && s >= 0)
        words += m_streams[s].Receive().Size();
    return words;
}

CCardLogic::ChainTicket CCardLogic::PeekChain(uint32_t* out, uint32_t count) const {
    ChainTicket ticket;
    if (!cardFifoCarries(false))
        return ticket;
    uint32_t fromFifo = std::min(count, m_cardFifo.Size());
    m_cardFifo.Peek(out, fromFifo);
    int s = transferStream();
    if ((m_cw2 & cw2::kFifoRead) && s >= 0) {
        ticket.stream = s;
        ticket.streamGeneration = m_streams[s].Generation();
        if (count > fromFifo)
            m_streams[s].Receive().Peek(out + fromFifo, count - fromFifo);
    }
    return ticket;
}

int CCardLogic::ChainBuffers(const CWordFifo* buffers[2], ChainTicket& ticket) const {
    int count = 0;
    ticket = ChainTicket{};
    if (!cardFifoCarries(false))
        return 0;   // host words in the card FIFO: no receive word gets past them
    buffers[count++] = &m_cardFifo;
    int s = transferStream();
    if ((m_cw2 & cw2::kFifoRead) && s >= 0) {
        ticket.stream = s;
        ticket.streamGeneration = m_streams[s].Generation();
        buffers[count++] = &m_streams[s].Receive();
    }
    return count;
}

void CCardLogic::TakeChain(const ChainTicket& ticket, uint32_t count) {
    uint32_t rest = count - (cardFifoCarries(false) ? m_cardFifo.Pop(count) : 0);
    if (rest > 0 && ticket.stream >= 0 &&
        m_streams[ticket.stream].Generation() == ticket.streamGeneration)
        m_streams[ticket.stream].Receive().Pop(rest);
    Pump();
}

uint32_t CCardLogic::OutputSpace() const {
    int s = transferStream();
    if (!(m_cw2 & cw2::kFifoWrite) || s < 0)
        return 0;
    uint32_t space = m_streams[s].Output().Free();
    if (cardFifoCarries(true))
        space += m_cardFifo.Free();
    return space;
}

uint32_t CCardLogic::QueueOutput(const uint32_t* words, uint32_t count) {
    int s = transferStream();
    if (!(m_cw2 & cw2::kFifoWrite) || s < 0 || !cardFifoCarries(true))
        return 0;
    feedOutput(s);
    // Straight into the output while no earlier word waits in the card FIFO.
    uint32_t direct = m_cardFifo.Empty() ? m_streams[s].QueueOutput(words, count) : 0;
    uint32_t queued = m_cardFifo.Push(words + direct, count - direct);
    if (queued > 0)
        m_bCardFifoOutbound = true;
    return direct + queued;
}

uint32_t CCardLogic::DirectOutputSpace() const {
    int s = transferStream();
    if (!(m_cw2 & cw2::kFifoWrite) || s < 0 || !m_cardFifo.Empty())
        return 0;
    return m_streams[s].Output().Free();
}

int CCardLogic::DirectOutputRuns(uint32_t count, uint32_t* runs[2], uint32_t lengths[2]) {
    return m_streams[transferStream()].OutputRuns(count, runs, lengths);
}

bool CCardLogic::DirectOutputKept() const {
    return m_streams[transferStream()].OutputBytesKept();
}

void CCardLogic::CommitDirectOutput(uint32_t count) {
    m_streams[transferStream()].CommitOutput(count);
}

uint32_t CCardLogic::OutboundWords() const {
    return m_bCardFifoOutbound ? m_cardFifo.Size() : 0;
}

void CCardLogic::answerStatusRequest(uint32_t request) {
    if (!m_bAnswer)
        return;
    // This request is still answered; the ones after it are not.
    if (m_stopAfterRequest && (request & 0xFF000000) == m_stopAfterRequest) {
        m_bAnswer = false;
        m_stopAfterRequest = 0;
    }
    updateTriggers();
    int mailbox = int((request & cw1::kMailboxField) >> cw1::kMailboxShift) + 1;
    int page = int((request & cw1::kPageField) >> cw1::kPageShift);
    uint32_t content = StatusWord(mailbox, page);
    uint32_t answerPage = uint32_t(m_bWrongPage ? (page + 1) & 0xF : page);
    if (mailbox == 4) {
        // Lower three bytes only: byte 3 belongs to the buffer-ready report.
        m_amcc.AddOnWriteIncoming(4, answerPage << kAnswerPageShiftMailbox4 |
                                         (content & kAnswerContentMailbox4), 0x7);
    } else {
        m_amcc.AddOnWriteIncoming(mailbox, answerPage << kAnswerPageShift | (content & kAnswerContent), 0xF);
    }
}

uint32_t CCardLogic::StatusWord(int mailbox, int page) const {
    auto it = m_overrides.find(overrideKey(mailbox, page));
    if (it != m_overrides.end())
        return it->second;
    switch (mailbox << 4 | page) {
    case 0x10: {
        uint32_t word = 0;
        for (int s = 0; s < 2; ++s) {
            const CWordFifo& buffer = directionBuffer(s);
            if (buffer.Full())
                word |= mb1p0::kFull[s];
            if (uint64_t(buffer.Size()) * 2 >= buffer.Capacity())
                word |= mb1p0::kHalf[s];
            if (buffer.Empty())
                word |= mb1p0::kEmpty[s];
            if (m_bTrigger[s])
                word |= mb1p0::kTrigger[s];
            if (m_streams[s].Alarm())
                word |= mb1p0::kAlarm[s];
        }
        return word;
    }
    case 0x20: return m_cardFifo.Size();
    case 0x21: return std::min(directionBuffer(0).Size(), kLevelField);
    case 0x22: return std::min(directionBuffer(1).Size(), kLevelField);
    case 0x23: return m_cardFifo.Free();
    case 0x24: return uint32_t(std::min<uint64_t>(m_streams[0].IdleBytes(), kIdleBytesField));
    case 0x25: return uint32_t(std::min<uint64_t>(m_streams[1].IdleBytes(), kIdleBytesField));
    case 0x30: return lineStatus();
    case 0x31: return kLogicVersion;
    case 0x32: return kFirmwareVersion;
    case 0x33: return m_settings.cardNumber;
    case 0x34: return kBoardRevision;
    case 0x35: return m_cw2;
    case 0x40: return m_reportCount & kReportCountField;
    default: return 0;
    }
}

void CCardLogic::SetStatusOverride(int mailbox, int page, uint32_t value) {
    m_overrides[overrideKey(mailbox, page)] = value;
}

void CCardLogic::ClearStatusOverride(int mailbox, int page) {
    m_overrides.erase(overrideKey(mailbox, page));
}

uint32_t CCardLogic::ControlWord(int word) const {
    switch (word) {
    case 1: return m_cw1;
    case 2: return m_cw2;
    case 4: return m_cw4;
    default: return 0;
    }
}

uint32_t CCardLogic::lineStatus() const {
    uint32_t word = 0;
    for (int s = 0; s < 2; ++s) {
        const CStream& stream = m_streams[s];
        if (stream.LossOfSignal())
            word |= mb3p0::kLossOfSignal[s];
        if (stream.Ais())
            word |= mb3p0::kAis[s];
        switch (detectedFraming(s)) {
        case LineFraming::None: break;
        case LineFraming::G704: word |= mb3p0::kG704Alignment[s]; break;
        case LineFraming::EtiNi: word |= mb3p0::kDabFraming[s]; break;
        case LineFraming::StiNi: word |= mb3p0::kDabFraming[s] | mb3p0::kSti[s]; break;
        case LineFraming::EtiNa: word |= mb3p0::kDabFraming[s] | mb3p0::kG704Alignment[s]; break;
        case LineFraming::StiNa:
            word |= mb3p0::kDabFraming[s] | mb3p0::kSti[s] | mb3p0::kG704Alignment[s];
            break;
        }
    }
    return word;
}

LineFraming CCardLogic::detectedFraming(int s) const {
    const CStream& stream = m_streams[s];
    if (stream.LossOfSignal() || stream.Ais())
        return LineFraming::None;   // no frame alignment on a dead or all-ones line
    if (m_cw2 & cw2::kAutoFrame)
        return stream.Framing();
    LineFraming selected;
    bool valid = framingFromCode(m_cw2 & cw2::kG704[s], m_cw2 & cw2::kF0[s], m_cw2 & cw2::kF1[s], selected);
    return valid && selected == stream.Framing() ? selected : LineFraming::None;
}

void CCardLogic::updateTriggers() {
    uint32_t lower = m_cw4 & cw4::kLower;
    uint32_t upper = (m_cw4 & cw4::kUpper) >> cw4::kUpperShift;
    for (int s = 0; s < 2; ++s) {
        const CWordFifo& buffer = directionBuffer(s);
        // Level in 64ths of the buffer (the receive buffer counts as 0x40000 words).
        uint64_t nominal = (m_cw2 & cw2::kRecord[s]) ? uint64_t(kReceiveBufferWords) + 1 : buffer.Capacity();
        uint64_t level = uint64_t(buffer.Size()) * 64 / nominal;
        if (level >= upper)
            m_bTrigger[s] = true;
        else if (level < lower)
            m_bTrigger[s] = false;
    }
}

void CCardLogic::checkReports(uint64_t nowNs) {
    bool due = false;
    bool isReady[2];
    for (int s = 0; s < 2; ++s) {
        isReady[s] = ready(s);
        if (!isReady[s])
            continue;
        if (!m_bWasReady[s])
            due = true;
        else if (!transferring(s) && nowNs - m_lastReportNs[s] >= m_settings.reportRepeatNs)
            due = true;
    }
    for (int s = 0; s < 2; ++s)
        m_bWasReady[s] = isReady[s];
    if (due)
        writeReport(isReady, nowNs);
}

uint64_t CCardLogic::NextDueNs(uint64_t nowNs) const {
    uint64_t due = kNeverDue;
    for (int s = 0; s < 2; ++s) {
        due = std::min(due, m_streams[s].NextDueNs(nowNs));
        if (!ready(s))
            continue;
        if (!m_bWasReady[s])
            due = std::min(due, nowNs);   // newly ready: its report is written now
        else if (!transferring(s))
            due = std::min(due, m_lastReportNs[s] + m_settings.reportRepeatNs);
    }
    return due;
}

void CCardLogic::OnIncomingInterruptEnabled(uint64_t nowNs) {
    for (CStream& stream : m_streams)
        stream.Run(nowNs);
    Pump();
    bool isReady[2];
    bool any = false;
    for (int s = 0; s < 2; ++s) {
        isReady[s] = ready(s) && !transferring(s);
        any |= isReady[s];
    }
    if (any)
        writeReport(isReady, nowNs);
}

void CCardLogic::writeReport(const bool isReady[2], uint64_t nowNs) {
    uint8_t report = kReportReady;
    for (int s = 0; s < 2; ++s)
        if (isReady[s])
            report |= kReportStream[s];
    m_amcc.AddOnWriteIncoming(4, uint32_t(report) << 24, 0x8);
    ++m_reportCount;
    for (int s = 0; s < 2; ++s)
        if (isReady[s])
            m_lastReportNs[s] = nowNs;
}

bool CCardLogic::running() const { return (m_cw1 & cw1::kRun) == cw1::kRun; }

bool CCardLogic::recording(int s) const {
    return running() && (m_cw2 & cw2::kActive[s]) && (m_cw2 & cw2::kRecord[s]) && !(m_cw2 & cw2::kReset[s]);
}

bool CCardLogic::playing(int s) const {
    return running() && (m_cw2 & cw2::kActive[s]) && !(m_cw2 & cw2::kRecord[s]) && !(m_cw2 & cw2::kReset[s]);
}

bool CCardLogic::ready(int s) const {
    if (recording(s))
        return m_streams[s].Receive().Size() >= kReceiveReadyWords;
    if (playing(s))
        return m_streams[s].Output().Size() <= kOutputReadyWords;
    return false;
}

bool CCardLogic::transferring(int s) const {
    uint32_t direction = (m_cw2 & cw2::kRecord[s]) ? cw2::kFifoRead : cw2::kFifoWrite;
    return (m_cw2 & direction) && (m_cw2 & cw2::kXfer[s]);
}

int CCardLogic::transferStream() const {
    if (m_cw2 & cw2::kXfer[0])
        return 0;
    if (m_cw2 & cw2::kXfer[1])
        return 1;
    return -1;
}

const CWordFifo& CCardLogic::directionBuffer(int s) const {
    return (m_cw2 & cw2::kRecord[s]) ? m_streams[s].Receive() : m_streams[s].Output();
}

} // namespace cardsim
