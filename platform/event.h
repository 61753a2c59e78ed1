#pragma once
// Events: manual-reset and auto-reset, created not signalled, named by non-zero
// 32-bit handles so that a register list can carry them in one word.
//
// Transitions: Set makes the event signalled. A manual-reset event stays
// signalled (releasing every waiter) until Reset. An auto-reset event releases
// exactly one waiter per Set and becomes non-signalled again; with no waiter it
// stays signalled until one wait consumes it. Close forgets the handle; a later
// use of it fails with kErrorInvalidHandle.
#include <cstddef>
#include <cstdint>

namespace plat {

using EventHandle = uint32_t;          // 0 is "no event"
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitTimeout = 258;  // result of a wait that timed out
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// Returns 0 (and sets the last error) on failure.
EventHandle CreateEvent(bool manualReset);
bool SetEvent(EventHandle event);
bool ResetEvent(EventHandle event);
bool CloseEvent(EventHandle event);
bool IsEvent(EventHandle event);

// 0 when signalled, kWaitTimeout, or kWaitFailed (last error set).
uint32_t WaitForEvent(EventHandle event, uint32_t timeoutMs);
// Index of the signalled event, lowest index first when several are;
// kWaitTimeout, or kWaitFailed for a bad handle or count 0.
uint32_t WaitForAnyEvent(const EventHandle* events, size_t count, uint32_t timeoutMs);

} // namespace plat
