#pragma once
// The DMA common buffers of one card. Each buffer is 0x10000 bytes of
// anonymous memory mapped below 4 GiB, so that its user address fits the
// 32-bit word of DmaBufferInfo. Its bus address is the driver's own: buffer
// slot n of the card answers at 0x1E000000 + n * 0x100000 on the card's bus,
// and the card's bus-master engines reach it through BusRead/BusWrite. The
// fourth word is a cookie that names the allocation; a free must hand back
// all four words as they were returned, by the handle that allocated them.
//
// A release first takes the buffer off the bus (a bus access to it fails from
// then on, as a target abort would), then has the card stop every transfer
// still aimed at it (the stop function, ICardBackend::StopBusMaster), and only
// then unmaps it and gives its bus slot free: a late transfer of the old
// owner can never land in the buffer of the next owner of that bus address.
//
// Behind an IOMMU the host memory (IHostMemory) maps each buffer at its bus
// address as well: right after the buffer is made, and away again after the
// card's transfers are stopped, before the memory goes.
#include "driver/backend.h"
#include "driver/busmap.h"
#include "driver/device.h"
#include "driver/requests.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace drv {

class CDmaPool {
public:
    static constexpr uint32_t kBufferSize = 0x10000;
    static constexpr uint32_t kBusBase = 0x1E000000;
    static constexpr uint32_t kBusStride = 0x100000;
    static constexpr uint32_t kMaxBuffers = 64;

    // Stops the card's transfers aimed into [busAddress, busAddress + size).
    using StopTransfers = std::function<void(uint32_t busAddress, uint32_t size)>;

    // memory: the host's mappings for the card; nullptr for none.
    explicit CDmaPool(IHostMemory* memory = nullptr) : m_pMemory(memory) {}
    ~CDmaPool();
    CDmaPool(const CDmaPool&) = delete;
    CDmaPool& operator=(const CDmaPool&) = delete;

    // 0, or ENOMEM (12) when no memory below 4 GiB or no bus slot is left,
    // or the host memory's error when it cannot map the buffer.
    uint32_t Allocate(DeviceHandle owner, DmaBufferInfo& info);
    // 0, or EINVAL (22) when the record is not one this owner holds.
    uint32_t Free(DeviceHandle owner, const DmaBufferInfo& info, const StopTransfers& stop);
    void FreeOwnedBy(DeviceHandle owner, const StopTransfers& stop);
    // Once the card is detached (nothing of it can reach the bus any more).
    void FreeAll();
    size_t Count() const;

    // Bus-master access; false unless [busAddress, busAddress + length) lies
    // wholly inside one allocated buffer.
    bool BusRead(uint32_t busAddress, void* data, uint32_t length);
    bool BusWrite(uint32_t busAddress, const void* data, uint32_t length);
    // The pieces one after the other: all inside one buffer, or nothing written.
    bool BusWriteGather(uint32_t busAddress, const BusPiece* pieces, size_t count);
    bool BusReadScatter(uint32_t busAddress, const BusBuffer* pieces, size_t count);
    // The check of the accesses above without the copy.
    bool RangeMapped(uint32_t busAddress, uint32_t length);

private:
    struct CBuffer {
        DmaBufferInfo info;
        void* mapping;
        DeviceHandle owner;
        uint32_t slot;
        bool bReleasing;   // off the bus, its transfers being stopped; slot still taken
    };

    // Releases the buffers that match: off the bus, transfers stopped, unmapped.
    size_t Release(const std::function<bool(const CBuffer&)>& match, const StopTransfers& stop);
    bool SlotFreeLocked(uint32_t slot) const;
    // The host's mapping and the memory of a buffer that is off the bus.
    void Unmap(CBuffer& buffer);

    IHostMemory* m_pMemory;
    mutable std::mutex m_lock;
    std::vector<CBuffer> m_buffers;
    // The buffers on the bus; its lock is held during a bus transfer, so a
    // release never races one.
    CBusMap m_bus;
    uint32_t m_dwNextCookie = 0x5A0001u;
};

} // namespace drv
