#pragma once
// Single-purpose operations on the AMCC controller's registers. Each sends
// one register list on g_hDevice and reports its own failure: in the main
// dialog's error line, except DisableAmccInterrupts and StopInterrupts,
// which write to the standard output. Results: 0, 13 for a bad mailbox
// number, or the system's last error number after the failed request.
#include <cstdint>

namespace amcc {

// Controller registers, by offset from g_dwRegisterBase.
constexpr uint32_t OutgoingMailbox1 = 0x00;          // RW, host to card
constexpr uint32_t OutgoingMailbox2 = 0x04;
constexpr uint32_t OutgoingMailbox3 = 0x08;
constexpr uint32_t OutgoingMailbox4 = 0x0C;
constexpr uint32_t IncomingMailbox1 = 0x10;          // RO, card to host
constexpr uint32_t IncomingMailbox2 = 0x14;
constexpr uint32_t IncomingMailbox3 = 0x18;
constexpr uint32_t IncomingMailbox4 = 0x1C;
constexpr uint32_t Fifo = 0x20;
constexpr uint32_t MasterWriteAddress = 0x24;        // card-to-host DMA address
constexpr uint32_t MasterWriteTransferCount = 0x28;  // card-to-host DMA bytes
constexpr uint32_t MasterReadAddress = 0x2C;         // host-to-card DMA address
constexpr uint32_t MasterReadTransferCount = 0x30;   // host-to-card DMA bytes
constexpr uint32_t MailboxStatus = 0x34;             // RO, mailbox full flags
constexpr uint32_t InterruptControlStatus = 0x38;    // ICSR: status bits 16-21 W1C
constexpr uint32_t BusMasterControlStatus = 0x3C;    // MCSR: resets, DMA start

// ICSR: interrupt status bits (read 1 while pending, cleared by writing 1).
constexpr uint32_t kIcsrOutMailboxPending = 0x00010000;  // bit 16
constexpr uint32_t kIcsrInMailboxPending = 0x00020000;   // bit 17
constexpr uint32_t kIcsrWriteDonePending = 0x00040000;   // bit 18, card to host
constexpr uint32_t kIcsrReadDonePending = 0x00080000;    // bit 19, host to card
constexpr uint32_t kIcsrAbortPending = 0x00300000;       // bits 20, 21
constexpr uint32_t kIcsrStatusMask = 0x003F0000;
constexpr uint32_t kIcsrPreservedMask = 0xFF000000;      // written back as read

// MCSR values.
constexpr uint32_t kMcsrResetAll = 0x0F000000;   // add-on logic, FIFOs, mailbox flags
constexpr uint32_t kMcsrResetFifos = 0x06000000; // both FIFOs only
constexpr uint32_t kMcsrWriteStart = 0x00000400; // card-to-host DMA (bit 10)
constexpr uint32_t kMcsrReadStart = 0x00004000;  // host-to-card DMA (bit 14)

// Mailbox status: the full flags of incoming mailbox 1..4, one bit a byte,
// set by the card's write and cleared by the host's read of the mailbox.
constexpr uint32_t IncomingMailboxFull(int mailbox) { return 0xFu << (16 + 4 * (mailbox - 1)); }

constexpr uint32_t kErrorBadArgument = 13;

} // namespace amcc

// MCSR = 0x0F000000, 0, then the four DMA address and count registers 0;
// on success DisableAmccInterrupts() and its result.
uint32_t ResetAmcc();
// The same writes with 0x06000000 first; does not touch the interrupts.
uint32_t ResetAmccFifo();
// ICSR = ICSR AND 0xFF000000 in one list (read and write travel together).
uint32_t DisableAmccInterrupts();
// ICSR = (ICSR AND 0xFF000000) OR value in one list, with a trace of the
// value written. Callers pass the main dialog's m_dwIntCsr (through
// CMainDlgCore::ChangeAndSend, under the control-word lock).
uint32_t EnableAmccInterrupts(uint32_t value);
// Tells the driver to stop running the interrupt service list.
void StopInterrupts();
// Incoming mailbox 1..4 into *value (left as it was on failure).
uint32_t ReadMailBox(int mailbox, uint32_t* value);
// The same, with the mailbox status read just before it in the same list:
// *fresh tells whether the card wrote the mailbox since the host last read
// it (an answer to the request just sent, not one left from before).
uint32_t ReadMailBoxAnswer(int mailbox, uint32_t* value, bool* fresh);
// value into outgoing mailbox 1..4.
uint32_t WriteMailBox(int mailbox, uint32_t value);
