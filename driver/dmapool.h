#pragma once
// The DMA common buffers of one card. Each buffer is 0x10000 bytes of
// anonymous memory mapped below 4 GiB, so that its user address fits the
// 32-bit word of DmaBufferInfo. Its bus address is the driver's own: buffer
// slot n of the card answers at 0x1E000000 + n * 0x100000 on the card's bus,
// and the card's bus-master engines reach it through BusRead/BusWrite. The
// fourth word is a cookie that names the allocation; a free must hand back
// all four words as they were returned, by the handle that allocated them.
#include "driver/backend.h"
#include "driver/device.h"
#include "driver/requests.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace drv {

class CDmaPool {
public:
    static constexpr uint32_t kBufferSize = 0x10000;
    static constexpr uint32_t kBusBase = 0x1E000000;
    static constexpr uint32_t kBusStride = 0x100000;
    static constexpr uint32_t kMaxBuffers = 64;

    CDmaPool() = default;
    ~CDmaPool();
    CDmaPool(const CDmaPool&) = delete;
    CDmaPool& operator=(const CDmaPool&) = delete;

    // 0, or ENOMEM (12) when no memory below 4 GiB or no bus slot is left.
    uint32_t Allocate(DeviceHandle owner, DmaBufferInfo& info);
    // 0, or EINVAL (22) when the record is not one this owner holds.
    uint32_t Free(DeviceHandle owner, const DmaBufferInfo& info);
    void FreeOwnedBy(DeviceHandle owner);
    void FreeAll();
    size_t Count() const;

    // Bus-master access; false unless [busAddress, busAddress + length) lies
    // wholly inside one allocated buffer.
    bool BusRead(uint32_t busAddress, void* data, uint32_t length);
    bool BusWrite(uint32_t busAddress, const void* data, uint32_t length);
    // The pieces one after the other: all inside one buffer, or nothing written.
    bool BusWriteGather(uint32_t busAddress, const BusPiece* pieces, size_t count);
    bool BusReadScatter(uint32_t busAddress, const BusBuffer* pieces, size_t count);

private:
    struct CBuffer {
        DmaBufferInfo info;
        void* mapping;
        DeviceHandle owner;
        uint32_t slot;
    };

    uint8_t* ResolveLocked(uint32_t busAddress, uint32_t length);
    bool SlotFreeLocked(uint32_t slot) const;
    static void Unmap(CBuffer& buffer);

    mutable std::mutex m_lock;   // also held during a bus transfer, so a free never races one
    std::vector<CBuffer> m_buffers;
    uint32_t m_dwNextCookie = 0x5A0001u;
};

} // namespace drv
