#pragma once
// The bytes a stream output has taken in, from the first one since the card
// was made up to a fixed capacity (kOutputHistoryBytes unless the card's
// options say otherwise): what tests and benchmarks compare with what the
// host sent.
//
// The storage is taken on the first append, aligned to 2 MiB and marked for
// huge pages where the system offers them: filled at the card's full rate,
// 4 KiB pages cost a page fault each (8192 for the two streams), which took
// a tenth of a 256 MiB replay at the unlimited rate. A history that ends
// gives its storage to the next one made in the process, whose bytes then
// land in pages that are already there: fresh huge pages are zeroed by the
// kernel first, and compacted for when memory is fragmented, which took 10
// to 70 ms at the start of each replay.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cardsim {

// Bytes of each stream output's history that a card keeps in memory unless
// its options say otherwise (16 MiB).
constexpr size_t kOutputHistoryBytes = size_t(16) << 20;

class COutputHistory {
public:
    explicit COutputHistory(size_t capacity);
    ~COutputHistory();
    COutputHistory(const COutputHistory&) = delete;
    COutputHistory& operator=(const COutputHistory&) = delete;

    // Appends as many of the bytes as still fit.
    void Append(const uint8_t* bytes, size_t length);
    size_t Size() const { return m_size; }
    // Nothing more is kept (also when no storage could be taken).
    bool Full() const { return m_size >= m_capacity; }
    std::vector<uint8_t> Bytes() const;

private:
    // The capacity rounded up to whole huge pages: what the storage holds.
    size_t StorageBytes() const;

    size_t m_capacity;   // 0 once no storage could be taken
    size_t m_size = 0;
    uint8_t* m_storage = nullptr;
};

} // namespace cardsim
