#pragma once
// The six device-control requests of the generic driver and the records they
// carry. All words are 32-bit little-endian.
#include <cstdint>

namespace drv {

constexpr uint32_t kIoctlSingleItem       = 0x80002000; // in: 1 item, out: the same item
constexpr uint32_t kIoctlProcessList      = 0x80002005; // out: the list, 12 bytes per item
constexpr uint32_t kIoctlGetConfiguration = 0x80002010; // out: 176-byte configuration record
constexpr uint32_t kIoctlSetInterruptList = 0x80002029; // out: the 888-byte interrupt service list
constexpr uint32_t kIoctlAllocateDma      = 0x80002030; // out: 16-byte DmaBufferInfo
constexpr uint32_t kIoctlFreeDma          = 0x80002034; // in: the 16-byte DmaBufferInfo as returned

struct ControlItem {
    uint32_t command;
    uint32_t address;
    uint32_t value;
};
static_assert(sizeof(ControlItem) == 12);

struct DmaBufferInfo {
    uint32_t userAddress;  // where the program copies data in and out
    uint32_t size;         // bytes; the upper bound of one transfer
    uint32_t busAddress;   // what the card's bus-master engines are given
    uint32_t cookie;       // the driver's own; handed back on release
};
static_assert(sizeof(DmaBufferInfo) == 16);

// Layout of the 176-byte configuration record (offsets in bytes).
constexpr uint32_t kConfigSize = 176;
constexpr uint32_t kConfigVersion1 = 4;    // 16 bits
constexpr uint32_t kConfigVersion2 = 6;    // 16 bits
constexpr uint32_t kConfigPortStart = 32;  // 6 x 32 bits
constexpr uint32_t kConfigPortLength = 56; // 6 x 32 bits
constexpr uint32_t kConfigMemStart = 80;   // 6 x 32 bits
constexpr uint32_t kConfigMemLength = 104; // 6 x 32 bits

// Register-list commands.
constexpr uint32_t kCmdRead            = 3;
constexpr uint32_t kCmdWrite           = 6;
constexpr uint32_t kCmdReadAbsolute    = 9;
constexpr uint32_t kCmdWriteAbsolute   = 12;
constexpr uint32_t kCmdSkip            = 0x00010000;
constexpr uint32_t kCmdDeclare         = 0x00010001;
constexpr uint32_t kCmdArithmetic      = 0x00010003;
constexpr uint32_t kCmdMarkIsrStart    = 0x0001000A;
constexpr uint32_t kCmdMarkIsrBody     = 0x0001000B;
constexpr uint32_t kCmdMarkDpcStart    = 0x0001000C;
constexpr uint32_t kCmdMarkDpcLockIn   = 0x0001000D;
constexpr uint32_t kCmdMarkDpcLockOut  = 0x0001000E;
constexpr uint32_t kCmdMarkDpcTransfer = 0x00010010;
constexpr uint32_t kCmdSignalEvent     = 0x00010013;
constexpr uint32_t kCmdMarkIsrAccept   = 0x00010014;
constexpr uint32_t kCmdMarkIsrReject   = 0x00010015;
constexpr uint32_t kCmdStopInterrupts  = 0x00010016;
constexpr uint32_t kCmdTrace           = 0x0001001A;

constexpr uint32_t kDeclareAddress    = 0x00040001;
constexpr uint32_t kDeclareAddressIsr = 0x10040001;

constexpr uint32_t kOpAnd  = 8;
constexpr uint32_t kOpOr   = 9;
constexpr uint32_t kOpMove = 0xD;
constexpr uint32_t kFormFromRead   = 0x4000; // A = value word of the item before
constexpr uint32_t kFormToWrite    = 0x2000; // value word of the item after = A
constexpr uint32_t kFormToTraceArg = 0x1000; // address word of the item after = A

constexpr uint32_t kSkipEqual   = 0; // goes on when A == B
constexpr uint32_t kSkipAnyBits = 8; // goes on when (A & B) != 0

} // namespace drv
