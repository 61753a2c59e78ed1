#pragma once
// What the replay tests share, with and without the program's dialogs:
// line rates, the card's buffer-ready reports, the control writes of the
// card's register log, test files and the end-of-file beeps.
#include "cardsim/simcard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace replaytest {

// Line rate of an E1 stream, bytes per second.
constexpr uint64_t kLineRate = 256000;
// A slow line (bytes per second): the outputs never run low within a test,
// so the card reports nothing of its own and every feeding pass is one the
// test asked for with a report.
constexpr uint64_t kSlowLine = 1000;
// Byte 3 of the card's buffer-ready report: bit 26 with bit 28 (A), 29 (B).
constexpr uint8_t kReportA = 0x14;
constexpr uint8_t kReportB = 0x24;
constexpr uint8_t kReportAB = 0x34;

// One host write of a control word or of the interrupt control value, as
// the card's register log has it: outgoing mailbox 1, 2 or 4 (1..4), or
// kIcsr for the ICSR.
struct ControlWrite {
    int mailbox;
    uint32_t value;
    bool operator==(const ControlWrite&) const = default;
};
constexpr int kIcsr = 0;
void PrintTo(const ControlWrite& w, std::ostream* os);
// Compares two write logs; a difference is shown from the first write that
// differs, with the writes around it.
::testing::AssertionResult SameWrites(const std::vector<ControlWrite>& actual,
                                      const std::vector<ControlWrite>& expected);

// The control-word and ICSR writes in the card's log, in order, without
// status requests and without the interrupt service list's
// acknowledgements.
std::vector<ControlWrite> ControlWrites(const cardsim::CSimCard& card);

// length bytes whose little-endian 32-bit word k is base + k: every block of
// such a file differs from every other.
std::vector<uint8_t> CountingBytes(size_t length, uint32_t base);
std::vector<uint8_t> Blocks(uint8_t value, size_t count);

// A file of these bytes; its path.
std::string WriteTestFile(const std::string& directory, const std::string& name,
                          const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadTestFile(const std::string& path);

// What an output played (A.out, B.out) is the first bytes sent, at least
// atLeast of them, in order, with nothing missing or added.
::testing::AssertionResult PlayedPrefixOf(const std::vector<uint8_t>& played, const std::vector<uint8_t>& sent,
                                          size_t atLeast);

// 500 Hz, 50 ms (end-of-file) beeps since the last ClearRecordedBeeps.
size_t EndOfFileBeeps();

} // namespace replaytest
