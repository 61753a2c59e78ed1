/*
 * Translates bus addresses to host memory through a table of mapped ranges and copies data across.
 * Map and Unmap edit the table; each transfer has ResolveLocked turn its whole range into one host
 * pointer, then copies. One mutex covers both lookup and copy, so once Unmap returns, no transfer
 * still touches that memory. The table holds plain pointers and never frees what they point to.
 */
#include "driver/busmap.h"

#include "platform/blockcopy.h"

#include <algorithm>

namespace drv {

namespace {

// The bytes of a gathered or scattered access, summed without overflow.
template <typename Piece>
uint64_t TotalLength(const Piece* pieces, size_t count)
{
    // Two pieces of 0x80000000 bytes add up to 0x100000000 here; a 32-bit sum would wrap to 0.
    uint64_t length = 0;
    for (size_t i = 0; i < count; ++i)
        length += pieces[i].length;
    return length;
}

} // namespace

bool CBusMap::Map(uint64_t busAddress, void* memory, uint64_t size)
{
    if (size == 0 || memory == nullptr || busAddress + size < busAddress)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    for (const CPiece& piece : m_pieces) {
        // Ranges are half-open: beside a piece at 0x1000 of size 0x1000, a start of 0x2000 is
        // accepted and 0x1800 refused.
        if (busAddress < piece.busAddress + piece.size && piece.busAddress < busAddress + size)
            return false;
    }
    m_pieces.push_back({busAddress, size, static_cast<uint8_t*>(memory)});
    return true;
}

uint64_t CBusMap::Unmap(uint64_t busAddress)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Matches only the exact start of a piece. A result of 0 always means none was found, since
    // Map refuses size 0.
    auto it = std::find_if(m_pieces.begin(), m_pieces.end(),
                           [busAddress](const CPiece& piece) { return piece.busAddress == busAddress; });
    if (it == m_pieces.end())
        return 0;
    const uint64_t size = it->size;
    m_pieces.erase(it);
    return size;
}

size_t CBusMap::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pieces.size();
}

bool CBusMap::Read(uint64_t busAddress, void* data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const uint8_t* source = ResolveLocked(busAddress, length);
    if (source == nullptr)
        return false;
    plat::CopyBlock(data, source, length);
    return true;
}

bool CBusMap::Write(uint64_t busAddress, const void* data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    uint8_t* target = ResolveLocked(busAddress, length);
    if (target == nullptr)
        return false;
    plat::CopyBlock(target, data, length);
    return true;
}

bool CBusMap::WriteGather(uint64_t busAddress, const BusPiece* pieces, size_t count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Resolving the full length before the first copy makes the write all or nothing.
    uint8_t* target = ResolveLocked(busAddress, TotalLength(pieces, count));
    if (target == nullptr)
        return false;
    for (size_t i = 0; i < count; ++i) {
        plat::CopyBlock(target, pieces[i].data, pieces[i].length);
        target += pieces[i].length;
    }
    return true;
}

bool CBusMap::ReadScatter(uint64_t busAddress, const BusBuffer* pieces, size_t count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const uint8_t* source = ResolveLocked(busAddress, TotalLength(pieces, count));
    if (source == nullptr)
        return false;
    for (size_t i = 0; i < count; ++i) {
        plat::CopyBlock(pieces[i].data, source, pieces[i].length);
        source += pieces[i].length;
    }
    return true;
}

bool CBusMap::RangeMapped(uint64_t busAddress, uint64_t length) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return ResolveLocked(busAddress, length) != nullptr;
}

// The caller holds m_lock and keeps it while using the pointer.
uint8_t* CBusMap::ResolveLocked(uint64_t busAddress, uint64_t length) const
{
    if (length == 0 || busAddress + length < busAddress)
        return nullptr;
    for (const CPiece& piece : m_pieces) {
        // The range must fit in one piece, even where two adjoin.
        if (busAddress >= piece.busAddress && busAddress + length <= piece.busAddress + piece.size)
            return piece.memory + (busAddress - piece.busAddress);
    }
    return nullptr;
}

} // namespace drv
