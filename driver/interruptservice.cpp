#include "driver/interruptservice.h"

#include "driver/cardcontext.h"
#include "driver/cardlisthost.h"
#include "driver/drivertrace.h"
#include "driver/listinterpreter.h"
#include "driver/listwords.h"
#include "platform/lasterror.h"

#include <utility>

namespace drv {

namespace {

// The interrupt service whose list the calling thread is running, and
// whether its card raised the line meanwhile.
thread_local CInterruptService* t_pListService = nullptr;
thread_local bool t_bRaisedInList = false;

} // namespace

CInterruptService::CInterruptService(CCardContext& card)
    : m_card(card)
{
}

CInterruptService::~CInterruptService()
{
    Shutdown();
}

bool CInterruptService::Start()
{
    std::lock_guard<std::mutex> install(m_installLock);
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        if (m_bStarted)
            return true;
        m_bQuit = false;
    }
    if (!m_interruptThread.Start([this] { return InterruptThread(); }, plat::ThreadPriority::Highest, "drv interrupt"))
        return false;
    if (!m_deferredThread.Start([this] { return DeferredThread(); }, plat::ThreadPriority::AboveNormal, "drv deferred")) {
        const uint32_t error = plat::GetLastError();
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            m_bQuit = true;
        }
        m_interruptWake.notify_all();
        m_interruptThread.Join();
        plat::SetLastError(error);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_bStarted = true;
    return true;
}

void CInterruptService::Shutdown()
{
    Stop();
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        if (!m_bStarted)
            return;
        m_bQuit = true;
    }
    m_interruptWake.notify_all();
    m_deferredWake.notify_all();
    m_interruptThread.Join();
    m_deferredThread.Join();
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_bStarted = false;
}

uint32_t CInterruptService::Install(DeviceHandle owner, std::vector<ControlItem>& items)
{
    if (!Start())
        return plat::GetLastError() != 0 ? plat::GetLastError() : 11;

    std::lock_guard<std::mutex> install(m_installLock);
    {
        std::unique_lock<std::mutex> lock(m_stateLock);
        StopLocked(lock);
    }

    auto program = std::make_shared<CProgram>();
    program->items = items;
    program->owner = owner;
    // Find the sections, stepping over trace texts (their bytes are no commands).
    const size_t count = program->items.size();
    size_t installBegin = count, routineMark = count, deferredMark = count;
    for (size_t i = 0; i < count;) {
        const uint32_t command = program->items[i].command;
        if (command == kCmdMarkIsrStart && installBegin == count)
            installBegin = i;
        else if (command == kCmdMarkIsrBody && routineMark == count)
            routineMark = i;
        else if (command == kCmdMarkDpcStart && deferredMark == count)
            deferredMark = i;
        i += command == kCmdTrace ? 1 + TextItemCount(LowHalf(program->items[i].value)) : 1;
    }
    program->routineBegin = routineMark + 1;
    program->deferredBegin = deferredMark < count ? deferredMark + 1 : count;

    if (installBegin < routineMark) {
        std::lock_guard<std::mutex> registers(m_card.RegisterLock());
        CCardListHost host(m_card, ListSection::Install);
        CListInterpreter(program->items.data(), count, m_card.RegisterBase()).Run(installBegin + 1, host);
    }
    items = program->items;

    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_program = std::move(program);
        m_bMasked = false;
        m_dwUnacknowledged = 0;
    }
    m_interruptWake.notify_all();
    return 0;
}

void CInterruptService::Stop()
{
    std::lock_guard<std::mutex> install(m_installLock);
    std::unique_lock<std::mutex> lock(m_stateLock);
    StopLocked(lock);
}

void CInterruptService::StopIfOwner(DeviceHandle owner)
{
    std::lock_guard<std::mutex> install(m_installLock);
    std::unique_lock<std::mutex> lock(m_stateLock);
    if (m_program && m_program->owner == owner)
        StopLocked(lock);
}

void CInterruptService::StopLocked(std::unique_lock<std::mutex>& lock)
{
    m_program.reset();
    m_bDeferredPending = false;
    m_idle.wait(lock, [this] { return !m_bRoutineBusy && !m_bDeferredBusy; });
}

void CInterruptService::OnInterruptLine(bool asserted)
{
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_bLine = asserted;
        if (!asserted) {
            m_bLowSeen = true;
            m_bMasked = false;
            m_dwUnacknowledged = 0;
        }
    }
    if (!asserted)
        return;
    if (t_pListService == this)
        t_bRaisedInList = true;
    else
        m_interruptWake.notify_all();
}

void CInterruptService::BeginList()
{
    t_pListService = this;
    t_bRaisedInList = false;
}

void CInterruptService::EndList()
{
    t_pListService = nullptr;
    if (!std::exchange(t_bRaisedInList, false))
        return;
    std::unique_lock<std::mutex> lock(m_stateLock);
    // Taken by the interrupt thread meanwhile, or lowered again: nothing to do.
    while (!m_bQuit && LineWaitingLocked())
        ServiceLocked(lock, true);
}

bool CInterruptService::Installed() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_program != nullptr;
}

bool CInterruptService::Masked() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_bMasked;
}

uint64_t CInterruptService::RoutineRuns() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_qwRoutineRuns;
}

uint64_t CInterruptService::DeferredRuns() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_qwDeferredRuns;
}

uint32_t CInterruptService::InterruptThread()
{
    std::unique_lock<std::mutex> lock(m_stateLock);
    for (;;) {
        m_interruptWake.wait(lock, [this] { return m_bQuit || LineWaitingLocked(); });
        if (m_bQuit)
            break;
        ServiceLocked(lock, false);
    }
    return 0;
}

void CInterruptService::ServiceLocked(std::unique_lock<std::mutex>& lock, bool deferredHere)
{
    std::shared_ptr<CProgram> program = m_program;
    if (!program) {
        MaskLocked(lock, "asserted while no interrupt service list is installed");
        return;
    }
    m_bRoutineBusy = true;
    m_bLowSeen = false;
    ++m_qwRoutineRuns;
    lock.unlock();
    const bool accepted = RunRoutine(*program);
    // A line that the host masked for this interrupt is unmasked now; if it
    // has gone low meanwhile, the card says so before the level is judged.
    m_card.Backend().InterruptServiced(accepted);
    lock.lock();
    m_bRoutineBusy = false;
    m_idle.notify_all();
    if (m_program != program)
        return;   // stopped or replaced meanwhile: the run counts for nothing
    const bool stillAsserted = m_bLine && !m_bLowSeen;
    if (accepted) {
        m_bDeferredPending = true;
        if (deferredHere && !m_bDeferredBusy)
            DeferredLocked(lock);
        else
            m_deferredWake.notify_all();
        if (!stillAsserted)
            m_dwUnacknowledged = 0;
        else if (++m_dwUnacknowledged >= kMaxUnacknowledged)
            MaskLocked(lock, "stays asserted although the interrupt routine acknowledged it");
    } else if (stillAsserted) {
        MaskLocked(lock, "stays asserted and the interrupt routine says it is not the card's");
    }
}

uint32_t CInterruptService::DeferredThread()
{
    std::unique_lock<std::mutex> lock(m_stateLock);
    for (;;) {
        m_deferredWake.wait(lock, [this] {
            return m_bQuit || (m_bDeferredPending && m_program && !m_bDeferredBusy);
        });
        if (m_bQuit)
            break;
        DeferredLocked(lock);
    }
    return 0;
}

void CInterruptService::DeferredLocked(std::unique_lock<std::mutex>& lock)
{
    // Interrupts accepted up to here merge into this run.
    m_bDeferredPending = false;
    std::shared_ptr<CProgram> program = m_program;
    if (!program)
        return;
    m_bDeferredBusy = true;
    ++m_qwDeferredRuns;
    lock.unlock();
    RunDeferred(*program);
    lock.lock();
    m_bDeferredBusy = false;
    m_idle.notify_all();
    if (m_bDeferredPending)
        m_deferredWake.notify_all();   // accepted meanwhile: the deferred thread takes it
}

bool CInterruptService::RunRoutine(CProgram& program)
{
    std::lock_guard<std::mutex> routine(m_routineLock);
    std::lock_guard<std::mutex> registers(m_card.RegisterLock());
    CCardListHost host(m_card, ListSection::Routine);
    const ListRunResult result = CListInterpreter(program.items.data(), program.items.size(),
                                                  m_card.RegisterBase()).Run(program.routineBegin, host);
    return result.stopCommand == kCmdMarkIsrAccept;
}

void CInterruptService::RunDeferred(CProgram& program)
{
    if (program.deferredBegin >= program.items.size())
        return;
    CCardListHost host(m_card, ListSection::Deferred, &m_routineLock);
    CListInterpreter(program.items.data(), program.items.size(), m_card.RegisterBase())
        .Run(program.deferredBegin, host);
}

void CInterruptService::MaskLocked(std::unique_lock<std::mutex>& lock, const char* why)
{
    m_bMasked = true;
    lock.unlock();
    TraceDriverLine(m_card.Unit(), kTraceAlways,
                    "interrupt line masked: it %s; not serviced again until it goes low or a new "
                    "interrupt service list is installed", why);
    lock.lock();
}

} // namespace drv
