#pragma once
// Bits of the card's control words (outgoing mailboxes 1, 2 and 4) and of
// the interrupt control value written to the controller's ICSR.
#include <cstdint>

// Control word 1 (outgoing mailbox 1).
constexpr uint32_t CW1_SETUP      = 0x00000100;
constexpr uint32_t CW1_RUN        = 0x00340000; // bits 18, 20, 21 together
constexpr uint32_t CW1_LOAD       = 0x01000000;
constexpr uint32_t CW1_STATUS_REQ = 0x02000000; // a status request, never in the shadow
constexpr uint32_t CW1_MBOX       = 0x0C000000; // answering incoming mailbox minus 1
constexpr uint32_t CW1_PAGE       = 0xF0000000; // status page

// Control word 2 (outgoing mailbox 2; echoed in status page 5 of mailbox 3).
constexpr uint32_t CW2_A_ACTIVE   = 0x00000001;
constexpr uint32_t CW2_B_ACTIVE   = 0x00000002;
constexpr uint32_t CW2_A_XFER     = 0x00000004;
constexpr uint32_t CW2_B_XFER     = 0x00000008;
constexpr uint32_t CW2_FIFO_READ  = 0x00000010;
constexpr uint32_t CW2_FIFO_WRITE = 0x00000020;
constexpr uint32_t CW2_A_RESET    = 0x00000040;
constexpr uint32_t CW2_B_RESET    = 0x00000080;
constexpr uint32_t CW2_SETUP      = 0x00000100;
constexpr uint32_t CW2_AUTOFRAME  = 0x00000200;
constexpr uint32_t CW2_A_RECORD   = 0x00000400;
constexpr uint32_t CW2_B_RECORD   = 0x00000800;
constexpr uint32_t CW2_A_BYPASS   = 0x00001000;
constexpr uint32_t CW2_B_BYPASS   = 0x00002000;
constexpr uint32_t CW2_A_F0       = 0x00004000;
constexpr uint32_t CW2_A_F1       = 0x00008000;
constexpr uint32_t CW2_B_F0       = 0x00010000;
constexpr uint32_t CW2_B_F1       = 0x00020000;
constexpr uint32_t CW2_A_INTCLK   = 0x00040000;
constexpr uint32_t CW2_B_INTCLK   = 0x00080000;
constexpr uint32_t CW2_A_INHIBIT  = 0x00100000;
constexpr uint32_t CW2_B_INHIBIT  = 0x00200000;
constexpr uint32_t CW2_A_G704     = 0x00800000;
constexpr uint32_t CW2_TERMINATE  = 0x01000000;
constexpr uint32_t CW2_B_G704     = 0x08000000;

// Control word 4 (outgoing mailbox 4): FIFO thresholds.
constexpr uint32_t CW4_LOWER = 0x0000003F;
constexpr uint32_t CW4_UPPER = 0x00000FC0;
constexpr int CW4_UPPER_SHIFT = 6;

// Interrupt control value (ICSR enables).
constexpr uint32_t ICSR_INMBOX_SEL     = 0x00000F00; // byte 3 of incoming mailbox 4
constexpr uint32_t ICSR_INMBOX_IRQ     = 0x00001000;
constexpr uint32_t ICSR_WRITE_DONE_IRQ = 0x00004000; // card-to-host transfer complete
constexpr uint32_t ICSR_READ_DONE_IRQ  = 0x00008000; // host-to-card transfer complete
