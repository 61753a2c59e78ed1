#include "driver/dmapool.h"

#include "platform/lasterror.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>

namespace drv {

CDmaPool::~CDmaPool()
{
    FreeAll();
}

uint32_t CDmaPool::Allocate(DeviceHandle owner, DmaBufferInfo& info)
{
#ifdef MAP_32BIT
    void* mapping = ::mmap(nullptr, kBufferSize, PROT_READ | PROT_WRITE,
                           MAP_32BIT | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#else
    void* mapping = MAP_FAILED;
#endif
    if (mapping == MAP_FAILED)
        return ENOMEM;
    const uintptr_t user = reinterpret_cast<uintptr_t>(mapping);
    if (user + kBufferSize > 0x100000000ull) {
        ::munmap(mapping, kBufferSize);
        return ENOMEM;
    }

    std::lock_guard<std::mutex> lock(m_lock);
    uint32_t slot = 0;
    while (slot < kMaxBuffers
           && (!SlotFreeLocked(slot) || kBusBase + slot * kBusStride == static_cast<uint32_t>(user)))
        ++slot;
    if (slot == kMaxBuffers) {
        ::munmap(mapping, kBufferSize);
        return ENOMEM;
    }
    const uint32_t busAddress = kBusBase + slot * kBusStride;
    if (m_pMemory != nullptr) {
        if (const uint32_t error = m_pMemory->MapForCard(busAddress, mapping, kBufferSize); error != 0) {
            ::munmap(mapping, kBufferSize);
            return error;
        }
    }
    m_bus.Map(busAddress, mapping, kBufferSize);
    CBuffer buffer{};
    buffer.info.userAddress = static_cast<uint32_t>(user);
    buffer.info.size = kBufferSize;
    buffer.info.busAddress = busAddress;
    buffer.info.cookie = m_dwNextCookie++;
    buffer.mapping = mapping;
    buffer.owner = owner;
    buffer.slot = slot;
    m_buffers.push_back(buffer);
    info = buffer.info;
    return 0;
}

uint32_t CDmaPool::Free(DeviceHandle owner, const DmaBufferInfo& info, const StopTransfers& stop)
{
    const size_t released = Release([&](const CBuffer& buffer) {
        return buffer.owner == owner && std::memcmp(&buffer.info, &info, sizeof(info)) == 0;
    }, stop);
    return released != 0 ? 0 : plat::kErrorInvalidParameter;
}

void CDmaPool::FreeOwnedBy(DeviceHandle owner, const StopTransfers& stop)
{
    Release([owner](const CBuffer& buffer) { return buffer.owner == owner; }, stop);
}

size_t CDmaPool::Release(const std::function<bool(const CBuffer&)>& match, const StopTransfers& stop)
{
    std::vector<uint32_t> slots;
    std::vector<DmaBufferInfo> ranges;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (CBuffer& buffer : m_buffers) {
            if (!buffer.bReleasing && match(buffer)) {
                buffer.bReleasing = true;
                m_bus.Unmap(buffer.info.busAddress);   // no bus access reaches it from here on
                slots.push_back(buffer.slot);
                ranges.push_back(buffer.info);
            }
        }
    }
    // Without the pool lock: the card may be finishing a bus access that
    // waits for it.
    if (stop) {
        for (const DmaBufferInfo& range : ranges)
            stop(range.busAddress, range.size);
    }
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_buffers, [this, &slots](CBuffer& buffer) {
        if (!buffer.bReleasing || std::find(slots.begin(), slots.end(), buffer.slot) == slots.end())
            return false;
        Unmap(buffer);
        return true;
    });
    return slots.size();
}

void CDmaPool::FreeAll()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (CBuffer& buffer : m_buffers) {
        if (!buffer.bReleasing)
            m_bus.Unmap(buffer.info.busAddress);
        Unmap(buffer);
    }
    m_buffers.clear();
}

size_t CDmaPool::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_buffers.size();
}

bool CDmaPool::BusRead(uint32_t busAddress, void* data, uint32_t length)
{
    return m_bus.Read(busAddress, data, length);
}

bool CDmaPool::BusWrite(uint32_t busAddress, const void* data, uint32_t length)
{
    return m_bus.Write(busAddress, data, length);
}

bool CDmaPool::BusWriteGather(uint32_t busAddress, const BusPiece* pieces, size_t count)
{
    return m_bus.WriteGather(busAddress, pieces, count);
}

bool CDmaPool::BusReadScatter(uint32_t busAddress, const BusBuffer* pieces, size_t count)
{
    return m_bus.ReadScatter(busAddress, pieces, count);
}

bool CDmaPool::RangeMapped(uint32_t busAddress, uint32_t length)
{
    return m_bus.RangeMapped(busAddress, length);
}

bool CDmaPool::SlotFreeLocked(uint32_t slot) const
{
    for (const CBuffer& buffer : m_buffers) {
        if (buffer.slot == slot)
            return false;
    }
    return true;
}

void CDmaPool::Unmap(CBuffer& buffer)
{
    if (buffer.mapping == nullptr)
        return;
    if (m_pMemory != nullptr)
        m_pMemory->UnmapForCard(buffer.info.busAddress, kBufferSize);
    ::munmap(buffer.mapping, kBufferSize);
    buffer.mapping = nullptr;
}

} // namespace drv
