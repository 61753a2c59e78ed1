#pragma once
// Operation registers of the AMCC bus-master controller, by offset from the
// base of port range 0 (a 64-byte block of sixteen 32-bit registers), with
// the fields of ICSR, MCSR and the mailbox status register.
//
// Access: RW read/write, RO read-only (writes ignored), W1C status bits that
// their sources set and that only a written 1 clears.
#include <cstdint>

namespace cardsim::amcc {

constexpr uint32_t kRegisterBlockSize = 0x40;

// --- Register offsets ---
constexpr uint32_t kOutgoingMailbox1 = 0x00;  // RW host to card; a write is delivered to the card logic; reset 0
constexpr uint32_t kOutgoingMailbox2 = 0x04;  // RW as above; reset 0
constexpr uint32_t kOutgoingMailbox3 = 0x08;  // RW as above; reset 0
constexpr uint32_t kOutgoingMailbox4 = 0x0C;  // RW as above; reset 0
constexpr uint32_t kIncomingMailbox1 = 0x10;  // RO card to host; a read clears its full flags; reset 0
constexpr uint32_t kIncomingMailbox2 = 0x14;  // RO as above; reset 0
constexpr uint32_t kIncomingMailbox3 = 0x18;  // RO as above; reset 0
constexpr uint32_t kIncomingMailbox4 = 0x1C;  // RO as above; byte 3 carries buffer-ready reports; reset 0
constexpr uint32_t kFifoPort = 0x20;          // RW read: next word of the card-to-host FIFO (0 when empty);
                                              //    write: one word into the host-to-card FIFO
constexpr uint32_t kMasterWriteAddress = 0x24;        // RW card-to-host bus address, advances; reset 0
constexpr uint32_t kMasterWriteTransferCount = 0x28;  // RW card-to-host bytes left; reset 0
constexpr uint32_t kMasterReadAddress = 0x2C;         // RW host-to-card bus address, advances; reset 0
constexpr uint32_t kMasterReadTransferCount = 0x30;   // RW host-to-card bytes left; reset 0
constexpr uint32_t kMailboxStatus = 0x34;             // RO full flags; reset 0
constexpr uint32_t kInterruptControlStatus = 0x38;    // ICSR, fields below; reset 0
constexpr uint32_t kBusMasterControlStatus = 0x3C;    // MCSR, fields below; reset 0x000000E4

constexpr int kMailboxes = 4;
constexpr uint32_t kFifoWords = 8;  // each direction's FIFO: 32 bytes

// --- MailboxStatus (RO) ---
// One full flag per mailbox byte: outgoing mailbox m (1..4) byte b in bit
// 4 x (m - 1) + b, incoming mailbox m byte b in bit 16 + 4 x (m - 1) + b.
// Outgoing flags are set by a host write and cleared when the card logic
// takes the word (at once); incoming flags are set by a card write and
// cleared by a host read of the mailbox or by the mailbox flag reset.
constexpr uint32_t OutgoingFullFlags(int mailbox) { return 0xFu << (4 * (mailbox - 1)); }
constexpr uint32_t IncomingFullFlags(int mailbox) { return 0xFu << (16 + 4 * (mailbox - 1)); }

// --- ICSR ---
namespace icsr {
constexpr uint32_t kOutByteSelect = 0x00000003;    // RW outgoing-mailbox interrupt: byte 0..3
constexpr uint32_t kOutMailboxSelect = 0x0000000C; // RW outgoing-mailbox interrupt: mailbox 1..4 (value + 1)
constexpr uint32_t kOutEnable = 0x00000010;        // RW outgoing-mailbox interrupt enabled
constexpr uint32_t kInByteSelect = 0x00000300;     // RW incoming-mailbox interrupt: byte 0..3
constexpr uint32_t kInMailboxSelect = 0x00000C00;  // RW incoming-mailbox interrupt: mailbox 1..4 (value + 1)
constexpr uint32_t kInEnable = 0x00001000;         // RW incoming-mailbox interrupt enabled
constexpr uint32_t kWriteDoneEnable = 0x00004000;  // RW interrupt on card-to-host transfer complete
constexpr uint32_t kReadDoneEnable = 0x00008000;   // RW interrupt on host-to-card transfer complete
constexpr uint32_t kEnableMask = 0x0000DF1F;       // every enable/select bit above

constexpr uint32_t kOutMailboxStatus = 0x00010000; // W1C the selected outgoing byte was taken by the card
constexpr uint32_t kInMailboxStatus = 0x00020000;  // W1C the card wrote the selected incoming byte
constexpr uint32_t kWriteDoneStatus = 0x00040000;  // W1C card-to-host transfer complete
constexpr uint32_t kReadDoneStatus = 0x00080000;   // W1C host-to-card transfer complete
constexpr uint32_t kReadAbortStatus = 0x00100000;  // W1C host-to-card engine aborted (bad bus address)
constexpr uint32_t kWriteAbortStatus = 0x00200000; // W1C card-to-host engine aborted (bad bus address)
constexpr uint32_t kStatusMask = 0x003F0000;
constexpr uint32_t kAbortMask = 0x00300000;        // aborts interrupt whatever the enables say

constexpr uint32_t kInterruptAsserted = 0x00800000; // RO the interrupt line's level
constexpr uint32_t kPreservedMask = 0xFF000000;     // RW stored as written, no function here
// Bits 5-7, 13 and 22 are reserved: they read 0 and ignore writes.
} // namespace icsr

// --- MCSR ---
namespace mcsr {
// RO FIFO and count status, computed on every read.
constexpr uint32_t kHostToCardFifoFull = 0x00000001;
constexpr uint32_t kHostToCardFifoHalf = 0x00000002;   // 4 or more words
constexpr uint32_t kHostToCardFifoEmpty = 0x00000004;
constexpr uint32_t kCardToHostFifoFull = 0x00000008;
constexpr uint32_t kCardToHostFifoHalf = 0x00000010;   // 4 or more words
constexpr uint32_t kCardToHostFifoEmpty = 0x00000020;
constexpr uint32_t kReadCountZero = 0x00000040;        // MasterReadTransferCount is 0
constexpr uint32_t kWriteCountZero = 0x00000080;       // MasterWriteTransferCount is 0
constexpr uint32_t kResetValue = kHostToCardFifoEmpty | kCardToHostFifoEmpty |
                                 kReadCountZero | kWriteCountZero;   // 0x000000E4

constexpr uint32_t kControlMask = 0x0000FF00;          // RW stored; the DMA lists keep these bits
constexpr uint32_t kWriteTransferEnable = 0x00000400;  // RW card-to-host engine runs while set; a
                                                       //    completed or aborted engine clears it
constexpr uint32_t kReadTransferEnable = 0x00004000;   // RW host-to-card engine, likewise

// Action bits: a 1 acts once, they always read 0.
constexpr uint32_t kAddOnReset = 0x01000000;           // resets the card's own logic
constexpr uint32_t kCardToHostFifoReset = 0x02000000;
constexpr uint32_t kHostToCardFifoReset = 0x04000000;
constexpr uint32_t kMailboxFlagReset = 0x08000000;
} // namespace mcsr

} // namespace cardsim::amcc
