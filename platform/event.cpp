// Process-wide event table.
//
// Each event lives in a slot whose state is one atomic word: the handle that
// names it, whether it is signalled, whether it resets by hand, and how many
// sleeping waiters are registered on it. A Set, a Reset and a wait that finds
// its event signalled change that word alone, with no lock: a DMA completion
// relayed between two threads costs two changes of one word instead of a
// round of a shared lock between them.
//
// Only sleeping involves the table lock. A thread that finds none of its
// events signalled registers a CWaiter on each of them (counted in the word)
// and sleeps on the waiter's own condition variable. A Set that finds
// waiters counted takes the lock and hands the event straight to them
// instead of leaving a flag for them to find later:
//   not signalled --Set, no waiter--------------------> signalled
//   not signalled --Set, auto-reset, waiter(s)--------> not signalled; the
//                   oldest waiter is granted (exactly one)
//   not signalled --Set, manual-reset, waiter(s)------> signalled; every
//                   waiter is granted
//   signalled     --Set-------------------------------> signalled (no change)
//   signalled     --Reset-----------------------------> not signalled
//   signalled     --wait, auto-reset------------------> not signalled (consumed)
//   signalled     --wait, manual-reset----------------> signalled
//   any           --Close-----------------------------> gone; its waiters fail
//                   with kErrorInvalidHandle
// A granted waiter is taken off every event it waited on at once, so a Set
// consumed by a thread waiting on several events never wakes another thread.
// A waiter registers on an event only while it is not signalled (the count
// and the flag change together), so a registered waiter never has a
// signalled event and a grant always carries the lowest signalled index of
// its list.
//
// Before it registers and sleeps, a wait with a time limit other than 0
// may watch its events' words for a short while: an event set within that
// time is taken without a sleep and without the setter's wake-up call,
// which on a DMA completion relayed between threads is most of the
// hand-off. It watches only where that pays (platform/spinwait.h): as the
// processors allow (spinning, yielding or not at all), and only while at
// least half of the recent waits of the same thread on the same events
// ended within the watch (50 us spinning, 20 us yielding). A thread keeps
// that record for the last few lists of events it waited on, by their
// first handle.
//
// A handle is a slot number (low 16 bits) and the slot's use count (high 16
// bits, never 0), so a closed handle names nothing until its slot has been
// used 65535 times more; closed slots are used again oldest first. Slots are
// made in chunks as needed and kept for the life of the process, so a
// handle can be looked up without the lock however events come and go.
#include "platform/event.h"

#include "platform/lasterror.h"
#include "platform/spinwait.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

namespace {

struct CWaiter;

// The state word: handle << 32 | waiters << 2 | manual reset << 1 | signalled.
// A free slot's word is 0.
constexpr uint64_t kSignalled = 1;
constexpr uint64_t kManualReset = 2;
constexpr uint64_t kOneWaiter = 4;
constexpr uint64_t kWaiterMask = 0xFFFFFFFCu;

constexpr EventHandle HandleOf(uint64_t word) { return static_cast<EventHandle>(word >> 32); }
constexpr size_t WaitersOf(uint64_t word) { return static_cast<size_t>((word & kWaiterMask) / kOneWaiter); }

// One event. Its own cache line: the words of two events that two threads
// hand to each other must not share one.
struct alignas(64) EventSlot {
    std::atomic<uint64_t> word{0};
    // Under the table lock:
    std::vector<CWaiter*> waiters;   // oldest first
    uint16_t uses = 0;               // the high half of its latest handle
};

constexpr uint32_t kSlotBits = 16;
constexpr uint32_t kChunkBits = 10;
constexpr uint32_t kChunkSlots = 1u << kChunkBits;
constexpr uint32_t kChunks = 1u << (kSlotBits - kChunkBits);
// Fresh slots are made until this many exist; after that a closed slot is
// used again when one is free, so a handle number comes back only rarely.
constexpr uint32_t kFreshSlotsFirst = kChunkSlots;

struct SlotChunk {
    std::array<EventSlot, kChunkSlots> slots;
};

struct Registration {
    EventSlot* pEvent;
    uint32_t dwIndex;                // position in the waiter's handle list
};

// A sleeping waiter sleeps on its own lock and condition variable, not on
// the table lock: woken, it reads its grant without touching the table, so
// that the thread that woke it and the threads that wait next never queue
// for the table lock behind it.
struct CWaiter : std::enable_shared_from_this<CWaiter> {
    std::vector<Registration> registrations;   // under the table lock
    std::mutex lock;
    std::condition_variable cv;
    // Written under the table lock and the waiter's own lock together.
    bool bDone = false;
    uint32_t dwResult = kWaitTimeout;
    uint32_t dwError = 0;
};


std::mutex g_tableLock;
std::array<std::atomic<SlotChunk*>, kChunks> g_chunks{};   // published under the lock, never freed
uint32_t g_dwSlotsMade = 0;          // under the table lock
std::deque<uint32_t> g_freeSlots;    // under the table lock; closed slots, oldest first

// The table lock is held for a few hundred nanoseconds at a time, but a
// sleeping waiter and the Set that grants it may both reach for it at once.
// Where a short spin pays, a taker that finds it held tries again a moment
// before it sleeps on it: sleeping costs the holder a wake-up call and the
// taker a sleep of several microseconds.
constexpr int kTableLockTries = 256;

std::unique_lock<std::mutex> LockTable()
{
    std::unique_lock<std::mutex> lock(g_tableLock, std::defer_lock);
    if (lock.try_lock())
        return lock;
    if (WatchAllowed() == WatchKind::Spin) {
        for (int i = 0; i < kTableLockTries; ++i) {
            if (lock.try_lock())
                return lock;
            CpuRelax();
        }
    }
    lock.lock();
    return lock;
}

// The slot that the handle's number names, whether or not the event lives;
// nullptr where no slot was ever made.
EventSlot* SlotOf(EventHandle event)
{
    const uint32_t number = event & ((1u << kSlotBits) - 1);
    SlotChunk* chunk = g_chunks[number >> kChunkBits].load(std::memory_order_acquire);
    return chunk == nullptr ? nullptr : &chunk->slots[number & (kChunkSlots - 1)];
}

// The live event the handle names, or nullptr.
EventSlot* Find(EventHandle event)
{
    if (event == 0)
        return nullptr;
    EventSlot* slot = SlotOf(event);
    if (slot == nullptr || HandleOf(slot->word.load(std::memory_order_acquire)) != event)
        return nullptr;
    return slot;
}

// Signals the event unless it has waiters; false when it has (or is gone:
// the caller looks again under the lock).
bool SignalIfUnwaited(EventSlot* slot, EventHandle event)
{
    uint64_t word = slot->word.load(std::memory_order_relaxed);
    for (;;) {
        if (HandleOf(word) != event || WaitersOf(word) != 0)
            return false;
        if ((word & kSignalled) != 0)
            return true;
        if (slot->word.compare_exchange_weak(word, word | kSignalled, std::memory_order_acq_rel,
                                             std::memory_order_relaxed))
            return true;
    }
}

enum class Take { Taken, NotSignalled, Gone };

// Takes the event if it is signalled: an auto-reset event is consumed.
Take TryTake(EventSlot* slot, EventHandle event)
{
    uint64_t word = slot->word.load(std::memory_order_acquire);
    for (;;) {
        if (HandleOf(word) != event)
            return Take::Gone;
        if ((word & kSignalled) == 0)
            return Take::NotSignalled;
        if ((word & kManualReset) != 0)
            return Take::Taken;
        if (slot->word.compare_exchange_weak(word, word & ~kSignalled, std::memory_order_acq_rel,
                                             std::memory_order_acquire))
            return Take::Taken;
    }
}

// Takes the lowest signalled event of the list: its index, kWaitTimeout, or
// kWaitFailed (last error set) when one of the events is gone.
uint32_t TakeAny(EventSlot* const* slots, const EventHandle* events, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        switch (TryTake(slots[i], events[i])) {
        case Take::Taken:
            return static_cast<uint32_t>(i);
        case Take::Gone:
            SetLastError(kErrorInvalidHandle);
            return kWaitFailed;
        case Take::NotSignalled:
            break;
        }
    }
    return kWaitTimeout;
}

// Takes the waiter off every event it registered with.
void UnregisterLocked(CWaiter* waiter)
{
    for (const Registration& reg : waiter->registrations) {
        std::erase(reg.pEvent->waiters, waiter);
        reg.pEvent->word.fetch_sub(kOneWaiter, std::memory_order_relaxed);
    }
    waiter->registrations.clear();
}

// Waiters granted under the table lock, woken once it is released. Each
// entry keeps its waiter alive until the notification is made. The first
// few are kept in place: a Set that wakes one waiter allocates nothing.
class CWakeList {
public:
    void Add(std::shared_ptr<CWaiter> waiter)
    {
        if (m_nFirst < m_first.size())
            m_first[m_nFirst++] = std::move(waiter);
        else
            m_more.push_back(std::move(waiter));
    }
    void Wake()
    {
        for (size_t i = 0; i < m_nFirst; ++i)
            m_first[i]->cv.notify_one();
        for (const std::shared_ptr<CWaiter>& waiter : m_more)
            waiter->cv.notify_one();
    }

private:
    std::array<std::shared_ptr<CWaiter>, 4> m_first;
    size_t m_nFirst = 0;
    std::vector<std::shared_ptr<CWaiter>> m_more;
};

void FinishLocked(CWaiter* waiter, uint32_t result, uint32_t error, CWakeList& wake)
{
    UnregisterLocked(waiter);
    {
        std::lock_guard<std::mutex> own(waiter->lock);
        waiter->bDone = true;
        waiter->dwResult = result;
        waiter->dwError = error;
    }
    wake.Add(waiter->shared_from_this());
}

uint32_t IndexOfLocked(const CWaiter* waiter, const EventSlot* event)
{
    for (const Registration& reg : waiter->registrations)
        if (reg.pEvent == event)
            return reg.dwIndex;      // registrations are in index order: lowest first
    return kWaitFailed;
}

// A slot for a new event, or nullptr when all 65536 are in use.
EventSlot* NewSlotLocked(uint32_t& number)
{
    const bool allMade = g_dwSlotsMade == kChunks * kChunkSlots;
    if (!g_freeSlots.empty() && (allMade || g_dwSlotsMade >= kFreshSlotsFirst)) {
        number = g_freeSlots.front();
        g_freeSlots.pop_front();
        return SlotOf(number);
    }
    if (allMade)
        return nullptr;
    number = g_dwSlotsMade++;
    std::atomic<SlotChunk*>& chunk = g_chunks[number >> kChunkBits];
    if (chunk.load(std::memory_order_relaxed) == nullptr)
        chunk.store(new SlotChunk, std::memory_order_release);
    return SlotOf(number);
}

// The waits of this thread on its last few lists of events, each list
// known by its first handle.
struct CWaitSites {
    static constexpr size_t kSites = 8;
    EventHandle aFirst[kSites] = {};
    CSpinSite aSites[kSites];
    size_t nNext = 0;   // the entry to take over next

    CSpinSite& For(EventHandle first)
    {
        for (size_t i = 0; i < kSites; ++i)
            if (aFirst[i] == first)
                return aSites[i];
        const size_t taken = nNext;
        nNext = (nNext + 1) % kSites;
        aFirst[taken] = first;
        aSites[taken] = CSpinSite();
        return aSites[taken];
    }
};

thread_local CWaitSites t_waitSites;

} // namespace

EventHandle CreateEvent(bool manualReset)
{
    std::unique_lock<std::mutex> lock = LockTable();
    uint32_t number = 0;
    EventSlot* slot = NewSlotLocked(number);
    if (slot == nullptr) {
        SetLastError(kErrorTooManyHandles);
        return 0;
    }
    if (++slot->uses == 0)
        slot->uses = 1;              // a handle is never 0
    const EventHandle handle = static_cast<EventHandle>(slot->uses) << kSlotBits | number;
    slot->word.store(static_cast<uint64_t>(handle) << 32 | (manualReset ? kManualReset : 0),
                     std::memory_order_release);
    return handle;
}

bool SetEvent(EventHandle event)
{
    EventSlot* slot = Find(event);
    if (slot == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    if (SignalIfUnwaited(slot, event))
        return true;

    // Sleeping waiters: they are granted under the lock.
    CWakeList wake;
    std::unique_lock<std::mutex> lock = LockTable();
    const uint64_t word = slot->word.load(std::memory_order_acquire);
    if (HandleOf(word) != event) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    if ((word & kSignalled) != 0)
        return true;
    if (slot->waiters.empty()) {
        // Its waiters timed out meanwhile; waiters register only under the lock.
        slot->word.fetch_or(kSignalled, std::memory_order_acq_rel);
    } else if ((word & kManualReset) != 0) {
        slot->word.fetch_or(kSignalled, std::memory_order_acq_rel);
        while (!slot->waiters.empty()) {
            CWaiter* waiter = slot->waiters.front();
            FinishLocked(waiter, IndexOfLocked(waiter, slot), 0, wake);
        }
    } else {
        CWaiter* waiter = slot->waiters.front();
        FinishLocked(waiter, IndexOfLocked(waiter, slot), 0, wake);
    }
    lock.unlock();
    wake.Wake();
    return true;
}

bool ResetEvent(EventHandle event)
{
    EventSlot* slot = Find(event);
    if (slot != nullptr) {
        uint64_t word = slot->word.load(std::memory_order_relaxed);
        while (HandleOf(word) == event) {
            if ((word & kSignalled) == 0
                || slot->word.compare_exchange_weak(word, word & ~kSignalled, std::memory_order_acq_rel,
                                                    std::memory_order_relaxed))
                return true;
        }
    }
    SetLastError(kErrorInvalidHandle);
    return false;
}

bool CloseEvent(EventHandle event)
{
    CWakeList wake;
    std::unique_lock<std::mutex> lock = LockTable();
    EventSlot* slot = Find(event);
    if (slot == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    while (!slot->waiters.empty())
        FinishLocked(slot->waiters.front(), kWaitFailed, kErrorInvalidHandle, wake);
    // A Set or Reset racing with the close finds the word changed and the
    // handle gone.
    slot->word.store(0, std::memory_order_release);
    g_freeSlots.push_back(event & ((1u << kSlotBits) - 1));
    lock.unlock();
    wake.Wake();
    return true;
}

bool IsEvent(EventHandle event)
{
    return Find(event) != nullptr;
}

size_t EventWaiterCount(EventHandle event)
{
    std::unique_lock<std::mutex> lock = LockTable();
    EventSlot* slot = Find(event);
    return slot == nullptr ? 0 : slot->waiters.size();
}

uint32_t WaitForEvent(EventHandle event, uint32_t timeoutMs)
{
    return WaitForAnyEvent(&event, 1, timeoutMs);
}

uint32_t WaitForAnyEvent(const EventHandle* events, size_t count, uint32_t timeoutMs)
{
    if (events == nullptr || count == 0 || count > kMaxWaitEvents) {
        SetLastError(kErrorInvalidParameter);
        return kWaitFailed;
    }
    std::array<EventSlot*, kMaxWaitEvents> slots;
    for (size_t i = 0; i < count; ++i) {
        slots[i] = Find(events[i]);
        if (slots[i] == nullptr) {
            SetLastError(kErrorInvalidHandle);
            return kWaitFailed;
        }
    }
    uint32_t result = TakeAny(slots.data(), events, count);
    if (result != kWaitTimeout || timeoutMs == 0)
        return result;

    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    CSpinSite& site = t_waitSites.For(events[0]);
    // How long the wait lasted, for the site's record, once it has its answer.
    auto done = [&](uint32_t answer) {
        site.Waited(std::chrono::steady_clock::now() - start);
        return answer;
    };
    if (Watch watch = site.Next(); watch.kind != WatchKind::None) {
        watch.time = std::min(watch.time, std::chrono::nanoseconds(deadline - start));
        const auto watchEnd = start + watch.time;
        // Signalled or gone: either way the take below has its answer.
        auto changed = [&] {
            for (size_t i = 0; i < count; ++i) {
                const uint64_t word = slots[i]->word.load(std::memory_order_relaxed);
                if ((word & kSignalled) != 0 || HandleOf(word) != events[i])
                    return true;
            }
            return false;
        };
        // Another waiter may take a signalled auto-reset event first: the
        // watch goes on until its time is up.
        while (WatchUntil(watch, changed, start)) {
            result = TakeAny(slots.data(), events, count);
            if (result != kWaitTimeout)
                return done(result);
            if (std::chrono::steady_clock::now() >= watchEnd)
                break;
        }
    }

    // Shared with a Set or Close that grants it, until that one has
    // notified. Each thread keeps one for all its waits: a setter's late
    // notification of an earlier wait is at most a spurious wake-up of a
    // later one, which the predicate sends back to sleep.
    thread_local std::shared_ptr<CWaiter> t_waiter = std::make_shared<CWaiter>();
    const std::shared_ptr<CWaiter> shared = t_waiter;
    CWaiter& waiter = *shared;
    waiter.registrations.clear();
    waiter.registrations.reserve(count);
    {
        std::lock_guard<std::mutex> own(waiter.lock);
        waiter.bDone = false;
        waiter.dwResult = kWaitTimeout;
        waiter.dwError = 0;
    }

    std::unique_lock<std::mutex> lock = LockTable();
    // Registers on each event in turn while it is not signalled; an event
    // found signalled (or gone) ends the wait at once instead.
    for (size_t i = 0; i < count; ++i) {
        EventSlot* slot = slots[i];
        // An event listed twice is registered once, under its lowest index.
        if (std::find(slots.begin(), slots.begin() + static_cast<long>(i), slot)
            != slots.begin() + static_cast<long>(i))
            continue;
        uint64_t word = slot->word.load(std::memory_order_acquire);
        for (;;) {
            if (HandleOf(word) != events[i]) {
                UnregisterLocked(&waiter);
                SetLastError(kErrorInvalidHandle);
                return kWaitFailed;
            }
            if ((word & kSignalled) != 0) {
                if (TryTake(slot, events[i]) != Take::Taken) {
                    word = slot->word.load(std::memory_order_acquire);
                    continue;
                }
                UnregisterLocked(&waiter);
                lock.unlock();
                return done(static_cast<uint32_t>(i));
            }
            if (slot->word.compare_exchange_weak(word, word + kOneWaiter, std::memory_order_acq_rel,
                                                 std::memory_order_acquire))
                break;
        }
        waiter.registrations.push_back({slot, static_cast<uint32_t>(i)});
        slot->waiters.push_back(&waiter);
    }

    lock.unlock();

    uint32_t granted = kWaitTimeout;
    uint32_t error = 0;
    bool bGranted = false;
    {
        std::unique_lock<std::mutex> own(waiter.lock);
        if (timeoutMs == kInfinite)
            waiter.cv.wait(own, [&] { return waiter.bDone; });
        else
            waiter.cv.wait_until(own, deadline, [&] { return waiter.bDone; });
        bGranted = waiter.bDone;
        granted = waiter.dwResult;
        error = waiter.dwError;
    }
    if (!bGranted) {
        // Timed out, unless a grant comes before the waiter is taken off.
        lock = LockTable();
        if (!waiter.bDone) {
            UnregisterLocked(&waiter);
            lock.unlock();
            return done(kWaitTimeout);
        }
        granted = waiter.dwResult;
        error = waiter.dwError;
        lock.unlock();
    }
    if (granted == kWaitFailed)
        SetLastError(error);
    return done(granted);
}

} // namespace plat
