// Process-wide event table. One mutex guards every event and every waiter, so
// a Set, a Reset, a Close and the start or end of a wait never interleave.
//
// A thread that finds none of its events signalled registers a CWaiter on each
// of them and sleeps on the waiter's own condition variable. A Set hands the
// event straight to registered waiters instead of leaving a flag for them to
// find later:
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
// A registered waiter never has a signalled event (it would have been
// granted), so a grant always carries the lowest signalled index of its list.
//
// Before it registers and sleeps, a wait with a time limit other than 0
// watches the count of Sets for a short while without the lock, and looks
// at its events again under the lock when the count moves: an event set
// within that time is taken without a sleep and without the setter's
// wake-up call, which on a DMA completion relayed between threads is most
// of the hand-off. The watch spins or yields the processor, as
// plat::WatchUntil does where the process runs (platform/thread.h).
#include "platform/event.h"

#include "platform/lasterror.h"
#include "platform/thread.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plat {

namespace {

struct CWaiter;

struct EventState {
    bool bManualReset = false;
    bool bSignalled = false;
    std::vector<CWaiter*> waiters;   // oldest first
};

struct Registration {
    EventState* pEvent;
    uint32_t dwIndex;                // position in the waiter's handle list
};

struct CWaiter : std::enable_shared_from_this<CWaiter> {
    std::condition_variable cv;
    std::vector<Registration> registrations;
    bool bDone = false;
    uint32_t dwResult = kWaitTimeout;
    uint32_t dwError = 0;
};


std::mutex g_tableLock;
std::unordered_map<EventHandle, std::unique_ptr<EventState>> g_events;
EventHandle g_hNextEvent = 1;        // counts upwards; a closed number is not soon reused
// Counts every Set that signals or grants; watched by waits that spin.
std::atomic<uint64_t> g_qwSetCount{0};

// The table lock is held for a few hundred nanoseconds at a time, but a
// completion relayed between two threads has both of them reach for it at
// once. Where a short spin pays, a taker that finds it held tries again a
// moment before it sleeps on it: sleeping costs the holder a wake-up call and
// the taker a sleep of several microseconds, which is most of the hand-off.
constexpr int kTableLockTries = 256;

void LockTable(std::unique_lock<std::mutex>& lock)
{
    if (ShortSpinPays()) {
        for (int i = 0; i < kTableLockTries; ++i) {
            if (lock.try_lock())
                return;
            CpuRelax();
        }
    }
    lock.lock();
}

std::unique_lock<std::mutex> LockTable()
{
    std::unique_lock<std::mutex> lock(g_tableLock, std::defer_lock);
    LockTable(lock);
    return lock;
}


EventState* FindLocked(EventHandle event)
{
    auto it = g_events.find(event);
    return it == g_events.end() ? nullptr : it->second.get();
}

// Takes the waiter off every event it registered with.
void UnregisterLocked(CWaiter* waiter)
{
    for (const Registration& reg : waiter->registrations)
        std::erase(reg.pEvent->waiters, waiter);
    waiter->registrations.clear();
}

// Waiters granted under the table lock, woken once it is released: a woken
// thread then finds the lock free instead of blocking on it at once. Each
// entry keeps its waiter alive until the notification is made.
using WakeList = std::vector<std::shared_ptr<CWaiter>>;

void FinishLocked(CWaiter* waiter, uint32_t result, uint32_t error, WakeList& wake)
{
    UnregisterLocked(waiter);
    waiter->bDone = true;
    waiter->dwResult = result;
    waiter->dwError = error;
    wake.push_back(waiter->shared_from_this());
}

void Wake(WakeList& wake)
{
    for (const std::shared_ptr<CWaiter>& waiter : wake)
        waiter->cv.notify_one();
}

uint32_t IndexOfLocked(const CWaiter* waiter, const EventState* event)
{
    for (const Registration& reg : waiter->registrations)
        if (reg.pEvent == event)
            return reg.dwIndex;      // registrations are in index order: lowest first
    return kWaitFailed;
}

} // namespace

EventHandle CreateEvent(bool manualReset)
{
    std::unique_lock<std::mutex> lock = LockTable();
    // Skip 0 and any number still in use after the counter wraps.
    while (g_hNextEvent == 0 || g_events.count(g_hNextEvent) != 0)
        ++g_hNextEvent;
    EventHandle handle = g_hNextEvent++;
    auto state = std::make_unique<EventState>();
    state->bManualReset = manualReset;
    g_events.emplace(handle, std::move(state));
    return handle;
}

bool SetEvent(EventHandle event)
{
    WakeList wake;
    std::unique_lock<std::mutex> lock = LockTable();
    EventState* state = FindLocked(event);
    if (state == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    if (state->bSignalled)
        return true;
    g_qwSetCount.fetch_add(1, std::memory_order_release);
    if (state->bManualReset) {
        state->bSignalled = true;
        while (!state->waiters.empty()) {
            CWaiter* waiter = state->waiters.front();
            FinishLocked(waiter, IndexOfLocked(waiter, state), 0, wake);
        }
    } else if (!state->waiters.empty()) {
        CWaiter* waiter = state->waiters.front();
        FinishLocked(waiter, IndexOfLocked(waiter, state), 0, wake);
    } else {
        state->bSignalled = true;
    }
    lock.unlock();
    Wake(wake);
    return true;
}

bool ResetEvent(EventHandle event)
{
    std::unique_lock<std::mutex> lock = LockTable();
    EventState* state = FindLocked(event);
    if (state == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    state->bSignalled = false;
    return true;
}

bool CloseEvent(EventHandle event)
{
    WakeList wake;
    std::unique_lock<std::mutex> lock = LockTable();
    auto it = g_events.find(event);
    if (it == g_events.end()) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    EventState* state = it->second.get();
    while (!state->waiters.empty())
        FinishLocked(state->waiters.front(), kWaitFailed, kErrorInvalidHandle, wake);
    g_events.erase(it);
    lock.unlock();
    Wake(wake);
    return true;
}

bool IsEvent(EventHandle event)
{
    std::unique_lock<std::mutex> lock = LockTable();
    return FindLocked(event) != nullptr;
}

size_t EventWaiterCount(EventHandle event)
{
    std::unique_lock<std::mutex> lock = LockTable();
    EventState* state = FindLocked(event);
    return state == nullptr ? 0 : state->waiters.size();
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);

    std::array<EventState*, kMaxWaitEvents> states;
    // Looks the handles up and takes a signalled event; the lock is held.
    auto take = [&]() -> uint32_t {
        for (size_t i = 0; i < count; ++i) {
            states[i] = FindLocked(events[i]);
            if (states[i] == nullptr) {
                SetLastError(kErrorInvalidHandle);
                return kWaitFailed;
            }
        }
        for (size_t i = 0; i < count; ++i) {
            if (states[i]->bSignalled) {
                if (!states[i]->bManualReset)
                    states[i]->bSignalled = false;
                return static_cast<uint32_t>(i);
            }
        }
        return kWaitTimeout;
    };

    std::unique_lock<std::mutex> lock = LockTable();
    uint64_t seen = g_qwSetCount.load(std::memory_order_acquire);
    uint32_t result = take();
    if (result != kWaitTimeout || timeoutMs == 0)
        return result;
    {
        lock.unlock();
        const auto watchEnd = std::min(deadline, std::chrono::steady_clock::now() + ShortWatchTime());
        auto moved = [&] { return g_qwSetCount.load(std::memory_order_acquire) != seen; };
        // Sets of other events move the count too: the watch ends on time
        // however busy they keep it.
        while (WatchUntil(moved, watchEnd)) {
            seen = g_qwSetCount.load(std::memory_order_acquire);
            LockTable(lock);
            result = take();
            if (result != kWaitTimeout)
                return result;
            lock.unlock();
            if (std::chrono::steady_clock::now() >= watchEnd)
                break;
        }
        LockTable(lock);
        result = take();
        if (result != kWaitTimeout)
            return result;
    }

    // Shared with a Set or Close that grants it, until that one has
    // notified. Each thread keeps one for all its waits: a setter's late
    // notification of an earlier wait is at most a spurious wake-up of a
    // later one, which the predicate sends back to sleep.
    thread_local std::shared_ptr<CWaiter> t_waiter = std::make_shared<CWaiter>();
    const std::shared_ptr<CWaiter> shared = t_waiter;
    CWaiter& waiter = *shared;
    waiter.registrations.clear();
    waiter.bDone = false;
    waiter.dwResult = kWaitTimeout;
    waiter.dwError = 0;
    waiter.registrations.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // An event listed twice is registered once, under its lowest index.
        if (std::find(states.begin(), states.begin() + static_cast<long>(i), states[i])
            != states.begin() + static_cast<long>(i))
            continue;
        waiter.registrations.push_back({states[i], static_cast<uint32_t>(i)});
        states[i]->waiters.push_back(&waiter);
    }

    if (timeoutMs == kInfinite) {
        waiter.cv.wait(lock, [&] { return waiter.bDone; });
    } else if (!waiter.cv.wait_until(lock, deadline, [&] { return waiter.bDone; })) {
        UnregisterLocked(&waiter);
        return kWaitTimeout;
    }
    if (waiter.dwResult == kWaitFailed)
        SetLastError(waiter.dwError);
    return waiter.dwResult;
}

} // namespace plat
