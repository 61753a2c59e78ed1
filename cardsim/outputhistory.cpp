#include "cardsim/outputhistory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace cardsim {

namespace {

constexpr size_t kHugePageBytes = size_t(2) << 20;
// Storage kept for later histories: the two outputs of two cards.
constexpr size_t kKeptStorage = 4;

struct StoragePool {
    std::mutex lock;
    std::vector<std::pair<size_t, uint8_t*>> kept;   // bytes, storage
};

// Never destroyed: a card may end during the process's exit.
StoragePool& Pool() {
    static StoragePool* pool = new StoragePool;
    return *pool;
}

uint8_t* TakeStorage(size_t bytes) {
    {
        StoragePool& pool = Pool();
        std::lock_guard<std::mutex> lock(pool.lock);
        auto kept = std::find_if(pool.kept.begin(), pool.kept.end(),
                                 [bytes](const auto& entry) { return entry.first == bytes; });
        if (kept != pool.kept.end()) {
            uint8_t* storage = kept->second;
            pool.kept.erase(kept);
            return storage;
        }
    }
    auto* storage = static_cast<uint8_t*>(std::aligned_alloc(kHugePageBytes, bytes));
    if (storage)
        madvise(storage, bytes, MADV_HUGEPAGE);   // a hint; without it 4 KiB pages
    return storage;
}

void GiveStorage(uint8_t* storage, size_t bytes) {
    {
        StoragePool& pool = Pool();
        std::lock_guard<std::mutex> lock(pool.lock);
        if (pool.kept.size() < kKeptStorage) {
            pool.kept.emplace_back(bytes, storage);
            return;
        }
    }
    std::free(storage);
}

} // namespace

COutputHistory::COutputHistory(size_t capacity) : m_capacity(capacity) {}

COutputHistory::~COutputHistory() {
    if (m_storage)
        GiveStorage(m_storage, StorageBytes());
}

size_t COutputHistory::StorageBytes() const {
    return (m_capacity + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

void COutputHistory::Append(const uint8_t* bytes, size_t length) {
    length = std::min(length, m_capacity - m_size);
    if (length == 0)
        return;
    if (!m_storage) {
        m_storage = TakeStorage(StorageBytes());
        if (!m_storage) {
            m_capacity = 0;   // no room: nothing is kept
            return;
        }
    }
    std::memcpy(m_storage + m_size, bytes, length);
    m_size += length;
}

std::vector<uint8_t> COutputHistory::Bytes() const {
    if (!m_storage)
        return {};
    return std::vector<uint8_t>(m_storage, m_storage + m_size);
}

} // namespace cardsim
