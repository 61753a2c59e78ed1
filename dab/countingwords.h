#pragma once
// The simulated card's input when no file is given: 32-bit little-endian
// words, word k of stream A 0xA0000000 + (k mod 2^28), of stream B
// 0xB0000000 + (k mod 2^28), counted from the stream's reset, so word k of
// a recording's data is the k-th word the card took in. Words lost to a
// full buffer show as a gap (the count goes on further up); a block stored
// twice as a repeat (it goes on further down); the stale fill of a DMA read
// that did not complete (0xAA, 0xBB) as foreign words, each in the place of
// the word that was due.
#include "dab/checkreport.h"

#include <cstddef>
#include <cstdint>

namespace dab {

constexpr uint32_t kCountingMask = 0x0FFFFFFF;

// Looks for 16 consecutive counting words of one stream anywhere in the
// first bytes of the data (word-aligned from its start); 0xA0000000 or
// 0xB0000000 when found, 0 otherwise.
uint32_t DetectCountingWords(const uint8_t* data, size_t length);

class CCountingWordChecker {
public:
    // base: 0xA0000000 or 0xB0000000; startOffset: the file offset of the
    // first data byte, where word 0 is due.
    CCountingWordChecker(CountReport& report, uint32_t base, uint64_t startOffset);

    void Feed(const uint8_t* data, size_t length);
    void Finish();

private:
    void Check(uint32_t word, uint64_t offset);
    void Foreign(uint32_t word, uint64_t offset);
    void AddDefect(CountDefectKind kind, uint64_t offset, uint32_t word, uint32_t expected, uint64_t missing);

    CountReport& m_report;
    uint32_t m_base;
    uint32_t m_k = 0;            // low 28 bits of the word due
    uint64_t m_offset;           // file offset of the next byte
    // A word of this stream that is not the one due waits for the next: a
    // jump of the count (a gap or a repeat) goes on from it, a stray word
    // (the stale 0xAA fill looks like stream A's) does not.
    bool m_bPending = false;
    uint32_t m_pendingWord = 0;
    uint64_t m_pendingOffset = 0;
    uint8_t m_partial[4] = {};
    size_t m_partialLength = 0;
};

} // namespace dab
