#include "dab/countingwords.h"

#include <algorithm>
#include <cstring>

namespace dab {

namespace {

constexpr uint32_t kStreamMask = 0xF0000000;
constexpr uint32_t kStreamA = 0xA0000000;
constexpr uint32_t kStreamB = 0xB0000000;
constexpr size_t kDetectRun = 16;
constexpr size_t kBlockWords = 256;
// A jump forward by less than half the counter's range is a gap; any
// other change of the count is a repeat.
constexpr uint32_t kGapLimit = 1u << 27;

inline uint32_t LoadWord(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;   // the card's words are little-endian, as this host
}

} // namespace

uint32_t DetectCountingWords(const uint8_t* data, size_t length)
{
    const size_t words = length / 4;
    size_t run = 1;
    for (size_t i = 1; i < words; ++i) {
        const uint32_t previous = LoadWord(data + 4 * (i - 1));
        const uint32_t word = LoadWord(data + 4 * i);
        const uint32_t base = previous & kStreamMask;
        const bool counting = (base == kStreamA || base == kStreamB) && (word & kStreamMask) == base
                              && (word & kCountingMask) == ((previous + 1) & kCountingMask);
        run = counting ? run + 1 : 1;
        if (run >= kDetectRun)
            return base;
    }
    return 0;
}

CCountingWordChecker::CCountingWordChecker(CountReport& report, uint32_t base, uint64_t startOffset)
    : m_report(report), m_base(base), m_offset(startOffset)
{
    m_report.base = base;
    m_report.stream = base == kStreamB ? 'B' : 'A';
}

void CCountingWordChecker::AddDefect(CountDefectKind kind, uint64_t offset, uint32_t word, uint32_t expected,
                                     uint64_t missing)
{
    ListEvent(m_report.defects, m_report.defectsNotListed, CountDefect{kind, offset, word, expected, missing});
}

void CCountingWordChecker::Check(uint32_t word, uint64_t offset)
{
    ++m_report.words;
    if (m_bPending) {
        // A word of this stream that broke the count: a jump if this word
        // goes on from it, else a stray word in the place of the one due.
        m_bPending = false;
        const uint32_t pending = m_pendingWord & kCountingMask;
        if ((word & kStreamMask) == m_base && (word & kCountingMask) == ((pending + 1) & kCountingMask)) {
            const uint32_t ahead = (pending - m_k) & kCountingMask;
            if (ahead < kGapLimit) {
                ++m_report.gaps;
                m_report.missingWords += ahead;
                AddDefect(CountDefectKind::Gap, m_pendingOffset, m_pendingWord, m_base | m_k, ahead);
            } else {
                ++m_report.repeats;
                AddDefect(CountDefectKind::Repeat, m_pendingOffset, m_pendingWord, m_base | m_k, 0);
            }
            m_k = (pending + 2) & kCountingMask;
            return;
        }
        Foreign(m_pendingWord, m_pendingOffset);
    }
    if (word == (m_base | m_k)) {
        m_k = (m_k + 1) & kCountingMask;
        return;
    }
    if ((word & kStreamMask) != m_base) {
        Foreign(word, offset);
        return;
    }
    m_bPending = true;
    m_pendingWord = word;
    m_pendingOffset = offset;
}

void CCountingWordChecker::Foreign(uint32_t word, uint64_t offset)
{
    // A word that is not the count takes the place of the one due.
    ++m_report.foreignWords;
    AddDefect(CountDefectKind::Foreign, offset, word, m_base | m_k, 0);
    m_k = (m_k + 1) & kCountingMask;
}

void CCountingWordChecker::Feed(const uint8_t* data, size_t length)
{
    size_t at = 0;
    if (m_partialLength > 0) {
        // Complete the word that the last chunk began.
        const size_t take = std::min(length, sizeof m_partial - m_partialLength);
        std::memcpy(m_partial + m_partialLength, data, take);
        m_partialLength += take;
        at = take;
        if (m_partialLength < sizeof m_partial)
            return;
        Check(LoadWord(m_partial), m_offset);
        m_offset += 4;
        m_partialLength = 0;
    }
    // Whole blocks that hold exactly the words due are passed over in one
    // comparison loop; a block with any other word is checked word by word.
    while (length - at >= 4 * kBlockWords && !m_bPending) {
        const uint8_t* block = data + at;
        uint32_t differ = 0;
        for (size_t i = 0; i < kBlockWords; ++i)
            differ |= LoadWord(block + 4 * i) ^ (m_base | ((m_k + static_cast<uint32_t>(i)) & kCountingMask));
        if (differ == 0) {
            m_k = (m_k + kBlockWords) & kCountingMask;
            m_report.words += kBlockWords;
        } else {
            for (size_t i = 0; i < kBlockWords; ++i)
                Check(LoadWord(block + 4 * i), m_offset + 4 * i);
        }
        at += 4 * kBlockWords;
        m_offset += 4 * kBlockWords;
    }
    while (length - at >= 4) {
        Check(LoadWord(data + at), m_offset);
        at += 4;
        m_offset += 4;
    }
    // Fewer than 4 bytes are left: the start of the next chunk's first word.
    m_partialLength = length - at;
    std::memcpy(m_partial, data + at, m_partialLength);
}

void CCountingWordChecker::Finish()
{
    if (m_bPending) {
        // Nothing after it to tell a jump: taken as a stray word.
        m_bPending = false;
        Foreign(m_pendingWord, m_pendingOffset);
    }
    m_report.trailingBytes = m_partialLength;
    m_partialLength = 0;
}

} // namespace dab
