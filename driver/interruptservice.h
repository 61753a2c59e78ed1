#pragma once
// The interrupt service of one card. It keeps the card's interrupt service
// list (one at a time; a new one replaces the old) and runs it on two
// threads, the way an interrupt routine and a deferred procedure would run:
//
// - Installation: the items between the marks 0x0001000A and 0x0001000B run
//   once, under the register lock, before the list is put in force.
// - Interrupt thread: whenever the card's interrupt line is asserted it runs
//   the routine (after 0x0001000B up to 0x00010014 "ours" or 0x00010015 "not
//   ours"; reaching 0x0001000C or the end counts as not ours) holding the
//   routine lock and the register lock, so that no list's register access
//   falls inside it. An accepted interrupt schedules the deferred part.
// - Deferred thread: runs from 0x0001000C to the end; the section between
//   0x0001000D and 0x0001000E holds the routine lock. Interrupts accepted
//   before a run starts merge into that one run.
// - After each routine run the card is told (ICardBackend::InterruptServiced),
//   so that a card whose line the host masks on every interrupt unmasks it.
// - A line that stays asserted although the routine said "not ours" (or no
//   list is installed, or the routine accepted kMaxUnacknowledged times in a
//   row without the line ever going low) is masked: it is not serviced again
//   until the card lowers it or a new list is installed. One trace line says so.
// - An interrupt that the card raises inside a register access of a list
//   (a DMA transfer that completes within the register write that starts
//   it, say) is serviced by the thread that runs the list, once the list is
//   done and the register lock released: the routine and, unless a deferred
//   run is in progress elsewhere, the deferred part too, as an interrupt
//   taken on the processor that caused it. That spares two thread hand-offs
//   per interrupt; the order of routine, deferred part and their locks is the
//   same as on the two threads.
//
// Lock order: routine lock, then register lock, then the state lock. The
// card's SetInterruptLine takes only the state lock, so the card may call it
// from inside a register write that the driver makes.
#include "driver/device.h"
#include "driver/requests.h"
#include "platform/thread.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace drv {

class CCardContext;

class CInterruptService {
public:
    static constexpr uint32_t kMaxUnacknowledged = 100;

    explicit CInterruptService(CCardContext& card);
    ~CInterruptService();
    CInterruptService(const CInterruptService&) = delete;
    CInterruptService& operator=(const CInterruptService&) = delete;

    bool Start();      // starts the two threads
    void Shutdown();   // stops the list and joins the threads

    // Installs a list the validator has accepted (replacing any list in
    // force); on return items holds the list after its installation part.
    // 0, or the error number when the threads cannot be started.
    uint32_t Install(DeviceHandle owner, std::vector<ControlItem>& items);
    // Removes the list in force; on return no part of it runs or will run.
    void Stop();
    void StopIfOwner(DeviceHandle owner);

    // From the card, through IHostBus: records the level and wakes the
    // interrupt thread, or, inside a list that the calling thread runs
    // (BeginList), leaves the interrupt to EndList. Never calls the card.
    void OnInterruptLine(bool asserted);

    // Around a list run on the calling thread (before the register lock is
    // taken, after it is released): EndList services an interrupt that the
    // card raised meanwhile.
    void BeginList();
    void EndList();

    // For tests and diagnostics.
    bool Installed() const;
    bool Masked() const;
    uint64_t RoutineRuns() const;
    uint64_t DeferredRuns() const;

private:
    struct CProgram {
        std::vector<ControlItem> items;   // the variable store of the list in force
        size_t routineBegin = 0;          // first item after 0x0001000B
        size_t deferredBegin = 0;         // first item after 0x0001000C; items.size() if none
        DeviceHandle owner = kInvalidDeviceHandle;
    };

    uint32_t InterruptThread();
    uint32_t DeferredThread();
    // One routine run for the asserted line on the calling thread, and the
    // deferred part after it (on this thread if deferredHere and no deferred
    // run is in progress, else on the deferred thread). State lock held.
    void ServiceLocked(std::unique_lock<std::mutex>& lock, bool deferredHere);
    void DeferredLocked(std::unique_lock<std::mutex>& lock);
    bool LineWaitingLocked() const { return m_bLine && !m_bMasked && !m_bRoutineBusy; }
    bool RunRoutine(CProgram& program);
    void RunDeferred(CProgram& program);
    void MaskLocked(std::unique_lock<std::mutex>& lock, const char* why);
    void StopLocked(std::unique_lock<std::mutex>& lock);

    CCardContext& m_card;
    std::mutex m_installLock;   // one Install or Stop at a time
    std::mutex m_routineLock;   // held by the routine; by the deferred part in 0x0D..0x0E
    mutable std::mutex m_stateLock;
    std::condition_variable m_interruptWake;
    std::condition_variable m_deferredWake;
    std::condition_variable m_idle;

    std::shared_ptr<CProgram> m_program;
    bool m_bLine = false;              // interrupt line level as the card reported it
    bool m_bLowSeen = false;           // the line was low since the routine started
    bool m_bMasked = false;
    bool m_bDeferredPending = false;
    bool m_bRoutineBusy = false;
    bool m_bDeferredBusy = false;
    bool m_bQuit = false;
    bool m_bStarted = false;
    uint32_t m_dwUnacknowledged = 0;   // accepted runs in a row with the line never low
    uint64_t m_qwRoutineRuns = 0;
    uint64_t m_qwDeferredRuns = 0;

    plat::CThread m_interruptThread;
    plat::CThread m_deferredThread;
};

} // namespace drv
