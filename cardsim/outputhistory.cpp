#include "cardsim/outputhistory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace cardsim {

namespace {
constexpr size_t kHugePageBytes = size_t(2) << 20;
} // namespace

void COutputHistory::Free::operator()(uint8_t* p) const { std::free(p); }

COutputHistory::COutputHistory(size_t capacity) : m_capacity(capacity) {}

void COutputHistory::Append(const uint8_t* bytes, size_t length) {
    length = std::min(length, m_capacity - m_size);
    if (length == 0)
        return;
    if (!m_storage) {
        const size_t rounded = (m_capacity + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
        m_storage.reset(static_cast<uint8_t*>(std::aligned_alloc(kHugePageBytes, rounded)));
        if (!m_storage) {
            m_capacity = 0;   // no room: nothing is kept
            return;
        }
        madvise(m_storage.get(), rounded, MADV_HUGEPAGE);   // a hint; without it 4 KiB pages
    }
    std::memcpy(m_storage.get() + m_size, bytes, length);
    m_size += length;
}

std::vector<uint8_t> COutputHistory::Bytes() const {
    if (!m_storage)
        return {};
    return std::vector<uint8_t>(m_storage.get(), m_storage.get() + m_size);
}

} // namespace cardsim
