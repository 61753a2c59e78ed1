#include "cardsim/amcc.h"

namespace cardsim {

using namespace amcc;

CAmccController::CAmccController(IAddOnBus& addOn)
    : m_addOn(addOn), m_cardToHost(kFifoWords), m_hostToCard(kFifoWords) {}

void CAmccController::Reset() {
    for (int i = 0; i < kMailboxes; ++i)
        m_outgoing[i] = m_incoming[i] = 0;
    m_mailboxFlags = 0;
    m_icsrEnables = m_icsrStatus = m_icsrPreserved = 0;
    m_mcsrControl = 0;
    m_write = DmaEngineRegs{};
    m_read = DmaEngineRegs{};
    m_cardToHost.Clear();
    m_hostToCard.Clear();
    ++m_generation;
    updateIrq();
}

uint32_t CAmccController::Read(uint32_t offset) {
    switch (offset) {
    case kIncomingMailbox1:
    case kIncomingMailbox2:
    case kIncomingMailbox3:
    case kIncomingMailbox4:
        return readIncoming(int((offset - kIncomingMailbox1) / 4) + 1);
    case kFifoPort:
        return popCardToHost();
    default:
        return Peek(offset);
    }
}

uint32_t CAmccController::Peek(uint32_t offset) const {
    switch (offset) {
    case kOutgoingMailbox1:
    case kOutgoingMailbox2:
    case kOutgoingMailbox3:
    case kOutgoingMailbox4:
        return m_outgoing[offset / 4];
    case kIncomingMailbox1:
    case kIncomingMailbox2:
    case kIncomingMailbox3:
    case kIncomingMailbox4:
        return m_incoming[(offset - kIncomingMailbox1) / 4];
    case kFifoPort: {
        uint32_t word = 0;
        if (!m_cardToHost.Empty())
            m_cardToHost.Peek(&word, 1);
        return word;
    }
    case kMasterWriteAddress: return m_write.address;
    case kMasterWriteTransferCount: return m_write.count;
    case kMasterReadAddress: return m_read.address;
    case kMasterReadTransferCount: return m_read.count;
    case kMailboxStatus: return m_mailboxFlags;
    case kInterruptControlStatus: return icsrValue();
    case kBusMasterControlStatus: return mcsrValue();
    default: return 0;
    }
}

void CAmccController::Write(uint32_t offset, uint32_t value) {
    switch (offset) {
    case kOutgoingMailbox1:
    case kOutgoingMailbox2:
    case kOutgoingMailbox3:
    case kOutgoingMailbox4:
        writeOutgoing(int(offset / 4) + 1, value);
        break;
    case kFifoPort:
        pushHostToCard(value);
        break;
    case kMasterWriteAddress:
        setEngineRegister(m_write.address, value);
        break;
    case kMasterWriteTransferCount:
        setEngineRegister(m_write.count, value);
        break;
    case kMasterReadAddress:
        setEngineRegister(m_read.address, value);
        break;
    case kMasterReadTransferCount:
        setEngineRegister(m_read.count, value);
        break;
    case kInterruptControlStatus:
        writeIcsr(value);
        break;
    case kBusMasterControlStatus:
        writeMcsr(value);
        break;
    default:
        break;   // incoming mailboxes and the mailbox status are read-only
    }
}

uint32_t CAmccController::popCardToHost() {
    uint32_t word = 0;
    if (!m_cardToHost.Empty()) {
        m_cardToHost.Peek(&word, 1);
        m_cardToHost.Pop(1);
        ++m_generation;
        m_addOn.OnFifoChanged();   // the card refills the FIFO
    }
    return word;
}

void CAmccController::pushHostToCard(uint32_t word) {
    if (m_hostToCard.Push(&word, 1) == 1)
        m_addOn.OnFifoChanged();   // the card takes it on if it can
}

void CAmccController::setEngineRegister(uint32_t& reg, uint32_t value) {
    reg = value;
    ++m_generation;   // a step in flight must not commit against the old value
}

void CAmccController::writeOutgoing(int mailbox, uint32_t value) {
    m_outgoing[mailbox - 1] = value;
    m_mailboxFlags |= OutgoingFullFlags(mailbox);
    m_addOn.OnOutgoingMailbox(mailbox, value);
    // The card logic has taken the word: the mailbox is empty again.
    m_mailboxFlags &= ~OutgoingFullFlags(mailbox);
    int selected = int((m_icsrEnables & icsr::kOutMailboxSelect) >> 2) + 1;
    if ((m_icsrEnables & icsr::kOutEnable) && selected == mailbox)
        raiseStatus(icsr::kOutMailboxStatus);
}

uint32_t CAmccController::readIncoming(int mailbox) {
    m_mailboxFlags &= ~IncomingFullFlags(mailbox);
    return m_incoming[mailbox - 1];
}

void CAmccController::AddOnWriteIncoming(int mailbox, uint32_t value, uint32_t byteMask) {
    uint32_t mask = 0;
    for (int b = 0; b < 4; ++b)
        if (byteMask & (1u << b))
            mask |= 0xFFu << (8 * b);
    uint32_t& word = m_incoming[mailbox - 1];
    word = (word & ~mask) | (value & mask);
    m_mailboxFlags |= (byteMask & 0xF) << (16 + 4 * (mailbox - 1));

    int selectedByte = int((m_icsrEnables & icsr::kInByteSelect) >> 8);
    int selectedMailbox = int((m_icsrEnables & icsr::kInMailboxSelect) >> 10) + 1;
    if ((m_icsrEnables & icsr::kInEnable) && selectedMailbox == mailbox &&
        (byteMask & (1u << selectedByte)))
        raiseStatus(icsr::kInMailboxStatus);
}

void CAmccController::writeIcsr(uint32_t value) {
    const bool wasInEnabled = (m_icsrEnables & icsr::kInEnable) != 0;
    m_icsrEnables = value & icsr::kEnableMask;
    m_icsrPreserved = value & icsr::kPreservedMask;
    m_icsrStatus &= ~(value & icsr::kStatusMask);   // write 1 to clear
    if (!wasInEnabled && (m_icsrEnables & icsr::kInEnable))
        m_addOn.OnIncomingInterruptEnabled();
    updateIrq();
}

uint32_t CAmccController::icsrValue() const {
    return m_icsrPreserved | (m_bLine ? icsr::kInterruptAsserted : 0) | m_icsrStatus | m_icsrEnables;
}

void CAmccController::writeMcsr(uint32_t value) {
    if (value & mcsr::kAddOnReset)
        m_addOn.OnAddOnReset();
    if (value & mcsr::kCardToHostFifoReset)
        m_cardToHost.Clear();
    if (value & mcsr::kHostToCardFifoReset)
        m_hostToCard.Clear();
    if (value & mcsr::kMailboxFlagReset)
        m_mailboxFlags = 0;
    if (value & (mcsr::kAddOnReset | mcsr::kCardToHostFifoReset | mcsr::kHostToCardFifoReset))
        ++m_generation;

    m_mcsrControl = value & mcsr::kControlMask & ~(mcsr::kWriteTransferEnable | mcsr::kReadTransferEnable);
    bool started = false;
    // A set enable starts an idle engine and leaves a running one alone; a
    // clear enable stops the engine where it is.
    bool writeEnable = (value & mcsr::kWriteTransferEnable) != 0;
    if (writeEnable != m_write.running) {
        m_write.running = writeEnable;
        started |= writeEnable;
        ++m_generation;
    }
    bool readEnable = (value & mcsr::kReadTransferEnable) != 0;
    if (readEnable != m_read.running) {
        m_read.running = readEnable;
        started |= readEnable;
        ++m_generation;
    }
    if (value & (mcsr::kCardToHostFifoReset | mcsr::kHostToCardFifoReset | mcsr::kAddOnReset))
        m_addOn.OnFifoChanged();
    if (started)
        m_addOn.OnEngineStarted();
    updateIrq();
}

uint32_t CAmccController::mcsrValue() const {
    uint32_t v = m_mcsrControl;
    if (m_write.running)
        v |= mcsr::kWriteTransferEnable;
    if (m_read.running)
        v |= mcsr::kReadTransferEnable;
    if (m_hostToCard.Full())
        v |= mcsr::kHostToCardFifoFull;
    if (m_hostToCard.Size() >= kFifoWords / 2)
        v |= mcsr::kHostToCardFifoHalf;
    if (m_hostToCard.Empty())
        v |= mcsr::kHostToCardFifoEmpty;
    if (m_cardToHost.Full())
        v |= mcsr::kCardToHostFifoFull;
    if (m_cardToHost.Size() >= kFifoWords / 2)
        v |= mcsr::kCardToHostFifoHalf;
    if (m_cardToHost.Empty())
        v |= mcsr::kCardToHostFifoEmpty;
    if (m_read.count == 0)
        v |= mcsr::kReadCountZero;
    if (m_write.count == 0)
        v |= mcsr::kWriteCountZero;
    return v;
}

void CAmccController::CompleteCardToHost() {
    m_write.running = false;
    raiseStatus(icsr::kWriteDoneStatus);
}

void CAmccController::CompleteHostToCard() {
    m_read.running = false;
    raiseStatus(icsr::kReadDoneStatus);
}

void CAmccController::AbortCardToHost() {
    m_write.running = false;
    raiseStatus(icsr::kWriteAbortStatus);
}

void CAmccController::AbortHostToCard() {
    m_read.running = false;
    raiseStatus(icsr::kReadAbortStatus);
}

void CAmccController::StopEngine(DmaEngineRegs& engine) {
    if (!engine.running)
        return;
    engine.running = false;
    ++m_generation;
    updateIrq();
}

void CAmccController::raiseStatus(uint32_t bits) {
    m_icsrStatus |= bits & icsr::kStatusMask;
    updateIrq();
}

void CAmccController::updateIrq() {
    uint32_t s = m_icsrStatus;
    uint32_t e = m_icsrEnables;
    m_bLine = ((s & icsr::kOutMailboxStatus) && (e & icsr::kOutEnable)) ||
              ((s & icsr::kInMailboxStatus) && (e & icsr::kInEnable)) ||
              ((s & icsr::kWriteDoneStatus) && (e & icsr::kWriteDoneEnable)) ||
              ((s & icsr::kReadDoneStatus) && (e & icsr::kReadDoneEnable)) ||
              (s & icsr::kAbortMask);
}

} // namespace cardsim
