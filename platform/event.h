#pragma once
// Events: manual-reset and auto-reset, created not signalled, named by non-zero
// 32-bit handles so that a register list can carry them in one word.
//
// Transitions: Set makes the event signalled. A manual-reset event stays
// signalled (releasing every waiter) until Reset. An auto-reset event releases
// exactly one waiter per Set and becomes non-signalled again; with no waiter it
// stays signalled until one wait consumes it. Close forgets the handle; a later
// use of it fails with kErrorInvalidHandle, and a thread waiting on it at that
// moment returns kWaitFailed with kErrorInvalidHandle (also when it waits on
// other events as well), so that no waiter sleeps forever on a closed event.
#include <cstddef>
#include <cstdint>

namespace plat {

using EventHandle = uint32_t;          // 0 is "no event"
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitTimeout = 258;  // result of a wait that timed out
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr size_t kMaxWaitEvents = 64;   // most handles one WaitForAnyEvent takes

// Returns 0 (and sets the last error) on failure: kErrorTooManyHandles
// once 65536 events live at the same time.
EventHandle CreateEvent(bool manualReset);
bool SetEvent(EventHandle event);
bool ResetEvent(EventHandle event);
bool CloseEvent(EventHandle event);
bool IsEvent(EventHandle event);
// Threads now waiting on the event (0 for a bad handle); for diagnostics and
// for tests that must know a waiter is asleep before they set the event.
size_t EventWaiterCount(EventHandle event);

// 0 when signalled, kWaitTimeout, or kWaitFailed (last error set).
uint32_t WaitForEvent(EventHandle event, uint32_t timeoutMs);
// Index of the signalled event, lowest index first when several are;
// kWaitTimeout, or kWaitFailed for a bad handle (kErrorInvalidHandle) or a
// count of 0 or above kMaxWaitEvents (kErrorInvalidParameter).
uint32_t WaitForAnyEvent(const EventHandle* events, size_t count, uint32_t timeoutMs);

} // namespace plat
