/*
 * Keeps a block of bytes as bus memory, and the interrupt line's level with its history under one
 * mutex so the two agree. A transfer is copied only once its whole range has been checked, so a
 * refused one moves nothing.
 */
#include "cardsim/tests/fakehost.h"

#include <cstring>

namespace cardsim::test {

CFakeHost::CFakeHost(uint32_t size) : m_memory(size, 0) {}

void CFakeHost::SetInterruptLine(bool asserted) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bLine = asserted;
    m_changes.push_back(asserted);
}

bool CFakeHost::inside(uint32_t busAddress, uint32_t length) const {
    // The base test comes first so the subtraction cannot wrap, and the sum is 64 bits wide:
    // offset 0xFF800 plus 0x1000 gives 0x100800, past the default 0x100000.
    return busAddress >= kBusBase && uint64_t(busAddress - kBusBase) + length <= m_memory.size();
}

bool CFakeHost::BusRead(uint32_t busAddress, void* data, uint32_t length) {
    if (!inside(busAddress, length))
        return false;
    std::memcpy(data, m_memory.data() + (busAddress - kBusBase), length);
    return true;
}

bool CFakeHost::BusWrite(uint32_t busAddress, const void* data, uint32_t length) {
    if (!inside(busAddress, length))
        return false;
    std::memcpy(m_memory.data() + (busAddress - kBusBase), data, length);
    return true;
}

bool CFakeHost::Line() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bLine;
}

std::vector<bool> CFakeHost::LineChanges() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_changes;
}

void CFakeHost::ClearLineChanges() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changes.clear();
}

} // namespace cardsim::test
