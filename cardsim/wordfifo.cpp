/*
 * Keeps the ring as a head index and a size; the tail is worked out from them, so a full ring and
 * an empty one cannot be confused. Writers fill free runs at the tail and then commit them, and
 * Push goes the same way; readers copy or borrow runs from the head and then Pop. Nothing here
 * locks, so callers must serialize access.
 */
#include "cardsim/wordfifo.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace cardsim {

namespace {

constexpr size_t kPage = 4096;

uint32_t* AllocateWords(uint32_t capacity) {
    // Rounded up to whole pages, as aligned_alloc expects a multiple of the alignment: 511 words
    // are 2044 bytes and take 4096.
    const size_t bytes = (size_t(capacity) * 4 + kPage - 1) / kPage * kPage;
    void* storage = std::aligned_alloc(kPage, std::max(bytes, kPage));
    if (!storage)
        throw std::bad_alloc();
    std::memset(storage, 0, bytes);
    return static_cast<uint32_t*>(storage);
}

} // namespace

CWordFifo::CWordFifo(uint32_t capacity)
    : m_capacity(capacity), m_words(AllocateWords(capacity)) {}

void CWordFifo::Clear() {
    m_head = 0;
    m_size = 0;
}

uint32_t CWordFifo::Push(const uint32_t* words, uint32_t count) {
    uint32_t n = std::min(count, Free());
    uint32_t done = 0;
    while (done < n) {
        uint32_t run = 0;
        uint32_t* tail = TailRun(run);
        run = std::min(run, n - done);
        std::memcpy(tail, words + done, size_t(run) * 4);
        CommitTail(run);
        done += run;
    }
    return n;
}

void CWordFifo::Peek(uint32_t* out, uint32_t count, uint32_t skip) const {
    uint32_t start = wrap(uint64_t(m_head) + skip);
    uint32_t first = std::min(count, m_capacity - start);
    std::memcpy(out, words() + start, size_t(first) * 4);
    if (count > first)
        std::memcpy(out + first, words(), size_t(count - first) * 4);
}

const uint32_t* CWordFifo::PeekRun(uint32_t skip, uint32_t& count) const {
    uint32_t start = wrap(uint64_t(m_head) + skip);
    // The inner min keeps the unsigned subtraction from wrapping: a skip beyond the size gives a
    // count of 0.
    count = std::min(m_size - std::min(skip, m_size), m_capacity - start);
    return words() + start;
}

uint32_t CWordFifo::Pop(uint32_t count) {
    uint32_t n = std::min(count, m_size);
    m_head = wrap(uint64_t(m_head) + n);
    m_size -= n;
    // An empty ring restarts at index 0, so the next fill gets the whole capacity as one run.
    if (m_size == 0)
        m_head = 0;
    return n;
}

uint32_t CWordFifo::MoveTo(CWordFifo& to, uint32_t count) {
    uint32_t n = std::min({count, m_size, to.Free()});
    uint32_t done = 0;
    while (done < n) {
        uint32_t start = wrap(uint64_t(m_head) + done);
        uint32_t run = std::min(n - done, m_capacity - start);
        to.Push(words() + start, run);
        done += run;
    }
    // Removed only after the copy, because Pop moves the head that the loop counts from.
    Pop(n);
    return n;
}

const uint32_t* CWordFifo::HeadRun(uint32_t& count) const {
    count = std::min(m_size, m_capacity - m_head);
    return words() + m_head;
}

uint32_t* CWordFifo::TailRun(uint32_t& count) {
    uint32_t tail = wrap(uint64_t(m_head) + m_size);
    count = std::min(Free(), m_capacity - tail);
    return words() + tail;
}

int CWordFifo::TailRuns(uint32_t count, uint32_t* runs[2], uint32_t lengths[2]) {
    count = std::min(count, Free());
    uint32_t first = 0;
    runs[0] = TailRun(first);
    lengths[0] = std::min(first, count);
    // With capacity 8, head 5 and size 2, the tail is 7: four words split into runs of 1 and 3.
    // When one run is enough, runs[1] is left unset.
    if (lengths[0] == count)
        return count > 0 ? 1 : 0;
    runs[1] = words();   // the run after the wrap
    lengths[1] = count - lengths[0];
    return 2;
}

void CWordFifo::CommitTail(uint32_t count) {
    // Clamped so that the size cannot pass the capacity. After TailRuns, one call commits the
    // total of both runs.
    m_size += std::min(count, Free());
}

} // namespace cardsim
