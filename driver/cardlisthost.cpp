#include "driver/cardlisthost.h"

#include "driver/cardcontext.h"
#include "driver/drivertrace.h"
#include "driver/requests.h"
#include "platform/event.h"

namespace drv {

CCardListHost::CCardListHost(CCardContext& card, ListSection section, std::mutex* routineLock)
    : m_card(card), m_section(section), m_pRoutineLock(routineLock)
{
}

CCardListHost::~CCardListHost()
{
    // A deferred part that skipped over its 0x0001000E mark still lets go.
    if (m_bRoutineLockHeld)
        m_pRoutineLock->unlock();
}

uint32_t CCardListHost::ReadPort(uint32_t ioAddress)
{
    if (m_section == ListSection::Deferred) {
        std::lock_guard<std::mutex> lock(m_card.RegisterLock());
        return m_card.Backend().ReadPort(ioAddress);
    }
    return m_card.Backend().ReadPort(ioAddress);
}

void CCardListHost::WritePort(uint32_t ioAddress, uint32_t value)
{
    if (m_section == ListSection::Deferred) {
        std::lock_guard<std::mutex> lock(m_card.RegisterLock());
        m_card.Backend().WritePort(ioAddress, value);
        return;
    }
    m_card.Backend().WritePort(ioAddress, value);
}

void CCardListHost::TraceLine(uint32_t level, const std::string& line)
{
    TraceListLine(m_card.Unit(), level, line);
}

bool CCardListHost::TraceShown(uint32_t level) const
{
    return level <= 0xFFFF && TraceLevelShown(static_cast<int>(level));
}

void CCardListHost::SignalEvent(uint32_t eventHandle)
{
    // The event was checked when the list came in; if its owner has closed it
    // since, the signal goes nowhere.
    plat::SetEvent(eventHandle);
}

MarkAction CCardListHost::OnMark(uint32_t command)
{
    switch (m_section) {
    case ListSection::Request:
        return MarkAction::Continue;
    case ListSection::Install:
        return command == kCmdMarkIsrBody ? MarkAction::Stop : MarkAction::Continue;
    case ListSection::Routine:
        return command == kCmdMarkIsrAccept || command == kCmdMarkIsrReject || command == kCmdMarkDpcStart
                   ? MarkAction::Stop : MarkAction::Continue;
    case ListSection::Deferred:
        if (command == kCmdMarkDpcLockIn && !m_bRoutineLockHeld && m_pRoutineLock != nullptr) {
            m_pRoutineLock->lock();
            m_bRoutineLockHeld = true;
        } else if (command == kCmdMarkDpcLockOut && m_bRoutineLockHeld) {
            m_pRoutineLock->unlock();
            m_bRoutineLockHeld = false;
        }
        return MarkAction::Continue;
    }
    return MarkAction::Continue;
}

} // namespace drv
