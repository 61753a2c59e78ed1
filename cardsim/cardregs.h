#pragma once
// The card logic's side of the mailbox protocol: control words 1, 2 and 4 as
// the card applies them, status request fields, the status words it answers
// with, its buffer-ready report, and the sizes of its buffers.
#include <cstdint>

namespace cardsim::card {

// --- Control word 1 (outgoing mailbox 1, bit 25 clear) ---
namespace cw1 {
constexpr uint32_t kSetup = 0x00000100;      // accepted, no function of its own
constexpr uint32_t kRun = 0x00340000;        // all three set: the card runs (records or plays)
constexpr uint32_t kLoad = 0x01000000;       // accepted, no function of its own
constexpr uint32_t kStatusRequest = 0x02000000;  // the word is a status request, not control word 1
constexpr uint32_t kMailboxField = 0x0C000000;   // request: answering incoming mailbox - 1
constexpr int kMailboxShift = 26;
constexpr uint32_t kPageField = 0xF0000000;      // request: page within that mailbox
constexpr int kPageShift = 28;
constexpr uint32_t kAppliedMask = kSetup | kRun | kLoad;  // control word 1 as applied; reset 0
} // namespace cw1

// --- Control word 2 (outgoing mailbox 2), echoed in mailbox 3 page 5 ---
namespace cw2 {
constexpr uint32_t kActive[2] = {0x00000001, 0x00000002};
constexpr uint32_t kXfer[2] = {0x00000004, 0x00000008};
constexpr uint32_t kFifoRead = 0x00000010;   // card-to-host: the card feeds its FIFO from the stream
constexpr uint32_t kFifoWrite = 0x00000020;  // host-to-card: the card feeds the stream output
constexpr uint32_t kReset[2] = {0x00000040, 0x00000080};
constexpr uint32_t kSetup = 0x00000100;
constexpr uint32_t kAutoFrame = 0x00000200;
constexpr uint32_t kRecord[2] = {0x00000400, 0x00000800};
constexpr uint32_t kBypass[2] = {0x00001000, 0x00002000};
constexpr uint32_t kF0[2] = {0x00004000, 0x00010000};
constexpr uint32_t kF1[2] = {0x00008000, 0x00020000};
constexpr uint32_t kIntClock[2] = {0x00040000, 0x00080000};
constexpr uint32_t kInhibit[2] = {0x00100000, 0x00200000};
constexpr uint32_t kG704[2] = {0x00800000, 0x08000000};
constexpr uint32_t kTerminate = 0x01000000;
constexpr uint32_t kAppliedMask = 0x09BFFFFF;  // bits 22, 25, 26, 28-31 are not applied; reset 0
} // namespace cw2

// --- Control word 4 (outgoing mailbox 4): trigger thresholds ---
namespace cw4 {
constexpr uint32_t kLower = 0x0000003F;      // trigger off below lower x 1/64 of the buffer
constexpr uint32_t kUpper = 0x00000FC0;      // trigger on at upper x 1/64 of the buffer
constexpr int kUpperShift = 6;
constexpr uint32_t kAppliedMask = 0x00000FFF;  // reset 0
} // namespace cw4

// --- Status words (content without the page field) ---
// Mailbox 1 page 0: the buffer of each stream's direction (receive buffer
// while its record bit is set, output buffer otherwise).
namespace mb1p0 {
constexpr uint32_t kFull[2] = {0x00000010, 0x00000020};     // buffer full
constexpr uint32_t kHalf[2] = {0x00000100, 0x00000200};     // at least half full
constexpr uint32_t kEmpty[2] = {0x00001000, 0x00002000};    // empty
constexpr uint32_t kTrigger[2] = {0x00010000, 0x00020000};  // level above the control word 4 trigger
constexpr uint32_t kAlarm[2] = {0x00100000, 0x00200000};    // words lost (overflow or underrun) since
                                                            // the stream's reset was released
} // namespace mb1p0

// Mailbox 3 page 0: line status of the two inputs.
namespace mb3p0 {
constexpr uint32_t kLossOfSignal[2] = {0x00000001, 0x00000002};
constexpr uint32_t kAis[2] = {0x00000010, 0x00000020};
constexpr uint32_t kG704Alignment[2] = {0x00000040, 0x00000080};
constexpr uint32_t kSti[2] = {0x00000100, 0x00000400};
constexpr uint32_t kDabFraming[2] = {0x00000200, 0x00000800};
} // namespace mb3p0

// Mailbox 2: page 0 words in the card FIFO, pages 1 and 2 words in the buffer
// of stream A / B (saturating at kLevelField), page 3 free words in the card
// FIFO, pages 4 and 5 idle bytes that the output of stream A / B has sent for
// want of data since its reset was released (saturating at kIdleBytesField).
constexpr uint32_t kLevelField = 0x0003FFFF;
constexpr uint32_t kIdleBytesField = 0x0FFFFFFF;

// Mailbox 3 pages 1, 2 and 4: version words of the card.
constexpr uint32_t kLogicVersion = 0x00000104;     // page 1: add-on logic 1.04
constexpr uint32_t kFirmwareVersion = 0x00000201;  // page 2: stream firmware 2.01
constexpr uint32_t kBoardRevision = 0x000000D1;    // page 4: board revision D1

// Mailbox 4 page 0: buffer-ready reports written since the add-on reset (mod 2^16).
constexpr uint32_t kReportCountField = 0x0000FFFF;

// Answers: page in bits 28-31 (mailboxes 1 to 3, content in bits 0-27) or in
// bits 20-23 of the lower three bytes (mailbox 4, content in bits 0-19).
constexpr int kAnswerPageShift = 28;
constexpr int kAnswerPageShiftMailbox4 = 20;
constexpr uint32_t kAnswerContent = 0x0FFFFFFF;
constexpr uint32_t kAnswerContentMailbox4 = 0x000FFFFF;

// --- Buffer-ready report: byte 3 of incoming mailbox 4 ---
constexpr uint8_t kReportReady = 0x04;             // bit 26 of the mailbox word
constexpr uint8_t kReportStream[2] = {0x10, 0x20}; // bits 28 (A) and 29 (B)

// --- Buffers, in 32-bit words ---
constexpr uint32_t kReceiveBufferWords = 0x3FFFF;
constexpr uint32_t kOutputBufferWords = 0x80000;    // 2 MiB: holds a replay pre-load of 1 MiB
constexpr uint32_t kCardFifoWords = 511;
constexpr uint32_t kReceiveReadyWords = 0x20000;    // 0x80000 bytes: report "ready to read"
constexpr uint32_t kOutputReadyWords = 0x20000;     // 0x80000 bytes or fewer: report "ready for more"

} // namespace cardsim::card
