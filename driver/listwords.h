#pragma once
// Word access to a register list held by the driver. The interrupt service
// list is one variable store shared by the interrupt routine and the deferred
// part, which run on two threads; every word of a list is therefore read and
// written as a relaxed atomic. The locks of the interrupt service give the
// ordering where the list needs one (the 0x0001000D..0x0001000E section).
#include "driver/requests.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace drv {

inline uint32_t LoadWord(uint32_t& word)
{
    return std::atomic_ref<uint32_t>(word).load(std::memory_order_relaxed);
}

inline void StoreWord(uint32_t& word, uint32_t value)
{
    std::atomic_ref<uint32_t>(word).store(value, std::memory_order_relaxed);
}

// Field helpers of the encoding: high and low half of a word.
inline uint32_t HighHalf(uint32_t word) { return word >> 16; }
inline uint32_t LowHalf(uint32_t word) { return word & 0xFFFFu; }

// Number of whole items that hold a trace text of the given length in bytes.
inline size_t TextItemCount(uint32_t textLength)
{
    return (static_cast<size_t>(textLength) + sizeof(ControlItem) - 1) / sizeof(ControlItem);
}

// The section marks of the interrupt service list.
inline bool IsMarkCommand(uint32_t command)
{
    switch (command) {
    case kCmdMarkIsrStart:
    case kCmdMarkIsrBody:
    case kCmdMarkDpcStart:
    case kCmdMarkDpcLockIn:
    case kCmdMarkDpcLockOut:
    case kCmdMarkDpcTransfer:
    case kCmdMarkIsrAccept:
    case kCmdMarkIsrReject:
        return true;
    default:
        return false;
    }
}

// The most items one list request may carry (786432 bytes).
constexpr size_t kMaxListItems = 0x10000;

} // namespace drv
