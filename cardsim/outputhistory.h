#pragma once
// The bytes a stream output has taken in, from the first one since the card
// was made up to a fixed capacity (kOutputHistoryBytes, 16 MiB): what tests
// and benchmarks compare with what the host sent.
//
// The storage is allocated on the first append, aligned to 2 MiB and marked
// for huge pages where the system offers them: filled at the card's full
// rate, 4 KiB pages cost a page fault each (8192 for the two streams), which
// took a tenth of a 256 MiB replay at the unlimited rate.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cardsim {

class COutputHistory {
public:
    explicit COutputHistory(size_t capacity);

    // Appends as many of the bytes as still fit.
    void Append(const uint8_t* bytes, size_t length);
    size_t Size() const { return m_size; }
    std::vector<uint8_t> Bytes() const;

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };

    size_t m_capacity;
    size_t m_size = 0;
    std::unique_ptr<uint8_t, Free> m_storage;
};

} // namespace cardsim
