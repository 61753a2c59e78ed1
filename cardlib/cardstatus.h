#pragma once
// The card's twelve status words, written only by the status poller and
// read by the register dump and the About command. All 0 at program start;
// kept across Close and Open.
//   0      IncomingMailbox1,0
//   1-4    IncomingMailbox2,0 .. 2,3
//   5-10   IncomingMailbox3,0 .. 3,5
//   11     IncomingMailbox4,0
#include <atomic>
#include <cstdint>

constexpr int kCardStatusWords = 12;
extern uint32_t g_adwCardStatus[kCardStatusWords];

// The poll's two tasks may store entries while the dump or the About command
// reads them: every access is one relaxed atomic 32-bit load or store.
inline uint32_t LoadCardStatus(int index)
{
    return std::atomic_ref<uint32_t>(g_adwCardStatus[index]).load(std::memory_order_relaxed);
}

inline void StoreCardStatus(int index, uint32_t value)
{
    std::atomic_ref<uint32_t>(g_adwCardStatus[index]).store(value, std::memory_order_relaxed);
}
