#pragma once
// A table of host memory mapped at bus addresses, as a bus master reaches
// it: the driver's DMA common buffers as a simulated card without an IOMMU
// sees them, and the simulated IOMMU's I/O virtual addresses. An access
// resolves only when its whole range lies inside one mapped piece; the
// table's lock is held for the copy, so an Unmap waits for an access in
// progress and no access reaches the memory once Unmap has returned.
#include "driver/backend.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace drv {

class CBusMap {
public:
    // false when [busAddress, busAddress + size) overlaps a mapped piece,
    // is empty or runs past the 64-bit bus.
    bool Map(uint64_t busAddress, void* memory, uint64_t size);
    // The piece mapped at busAddress; its size, or 0 when none starts there.
    uint64_t Unmap(uint64_t busAddress);
    size_t Count() const;

    // false, with nothing copied, unless the range lies inside one piece.
    bool Read(uint64_t busAddress, void* data, uint32_t length);
    bool Write(uint64_t busAddress, const void* data, uint32_t length);
    // The pieces one after the other: all inside one mapped piece, or nothing.
    bool WriteGather(uint64_t busAddress, const BusPiece* pieces, size_t count);
    bool ReadScatter(uint64_t busAddress, const BusBuffer* pieces, size_t count);
    bool RangeMapped(uint64_t busAddress, uint64_t length) const;

private:
    struct CPiece {
        uint64_t busAddress;
        uint64_t size;
        uint8_t* memory;
    };

    uint8_t* ResolveLocked(uint64_t busAddress, uint64_t length) const;

    mutable std::mutex m_lock;
    std::vector<CPiece> m_pieces;
};

} // namespace drv
