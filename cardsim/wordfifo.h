#pragma once
// A first-in first-out ring of 32-bit words with a fixed capacity: the
// controller's two 8-word FIFOs, the card's 511-word FIFO and the stream
// buffers. Bulk operations copy contiguous runs, so large moves cost a few
// memcpy calls, not one call per word.
//
// The words start on a page boundary. A DMA block is copied between the
// host's page-aligned common buffer and a stream buffer, and a buffer from
// the heap starts 16 bytes into a page: the copy then runs in its slow,
// alias-avoiding form (platform/blockcopy.h) at a fraction of the speed.
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace cardsim {

class CWordFifo {
public:
    explicit CWordFifo(uint32_t capacity);

    uint32_t Capacity() const { return m_capacity; }
    uint32_t Size() const { return m_size; }
    uint32_t Free() const { return m_capacity - m_size; }
    bool Empty() const { return m_size == 0; }
    bool Full() const { return m_size == m_capacity; }

    void Clear();
    // Appends up to count words; returns how many fitted.
    uint32_t Push(const uint32_t* words, uint32_t count);
    // Copies count words, starting skip words after the oldest, without
    // removing them (count + skip must not exceed Size()).
    void Peek(uint32_t* out, uint32_t count, uint32_t skip = 0) const;
    // The contiguous run of stored words that starts skip words after the
    // oldest (skip below Size()); its length in count.
    const uint32_t* PeekRun(uint32_t skip, uint32_t& count) const;
    // Removes up to count of the oldest words; returns how many.
    uint32_t Pop(uint32_t count);
    // Moves up to count of the oldest words to the end of another FIFO.
    uint32_t MoveTo(CWordFifo& to, uint32_t count);

    // In-place consumption: the contiguous run of the oldest words (its
    // length in count), read by the caller and then removed with Pop.
    const uint32_t* HeadRun(uint32_t& count) const;

    // In-place production: the contiguous free run at the end (its length in
    // count), filled by the caller and then committed.
    uint32_t* TailRun(uint32_t& count);
    // The free room for the next count words (at most Free()), in one or
    // two contiguous runs; their number. Filled by the caller, then committed.
    int TailRuns(uint32_t count, uint32_t* runs[2], uint32_t lengths[2]);
    void CommitTail(uint32_t count);

private:
    uint32_t wrap(uint64_t index) const { return uint32_t(index % m_capacity); }

    struct FreeWords {
        void operator()(uint32_t* words) const { std::free(words); }
    };

    uint32_t* words() const { return m_words.get(); }

    uint32_t m_capacity;
    std::unique_ptr<uint32_t[], FreeWords> m_words;   // capacity words, page-aligned
    uint32_t m_head = 0;   // index of the oldest word
    uint32_t m_size = 0;
};

} // namespace cardsim
