#include "driver/dmapool.h"

#include "platform/blockcopy.h"
#include "platform/lasterror.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>

namespace drv {

namespace {

// The bytes of a gathered or scattered bus access, summed without overflow.
template <typename Piece>
uint64_t TotalLength(const Piece* pieces, size_t count)
{
    uint64_t length = 0;
    for (size_t i = 0; i < count; ++i)
        length += pieces[i].length;
    return length;
}

} // namespace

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
    CBuffer buffer{};
    buffer.info.userAddress = static_cast<uint32_t>(user);
    buffer.info.size = kBufferSize;
    buffer.info.busAddress = kBusBase + slot * kBusStride;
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
                buffer.bReleasing = true;   // no bus access resolves to it from here on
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
    std::erase_if(m_buffers, [&slots](CBuffer& buffer) {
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
    for (CBuffer& buffer : m_buffers)
        Unmap(buffer);
    m_buffers.clear();
}

size_t CDmaPool::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_buffers.size();
}

bool CDmaPool::BusRead(uint32_t busAddress, void* data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const uint8_t* source = ResolveLocked(busAddress, length);
    if (source == nullptr)
        return false;
    plat::CopyBlock(data, source, length);
    return true;
}

bool CDmaPool::BusWrite(uint32_t busAddress, const void* data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    uint8_t* target = ResolveLocked(busAddress, length);
    if (target == nullptr)
        return false;
    plat::CopyBlock(target, data, length);
    return true;
}

bool CDmaPool::BusWriteGather(uint32_t busAddress, const BusPiece* pieces, size_t count)
{
    const uint64_t length = TotalLength(pieces, count);
    if (length > kBufferSize)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    uint8_t* target = ResolveLocked(busAddress, static_cast<uint32_t>(length));
    if (target == nullptr)
        return false;
    for (size_t i = 0; i < count; ++i) {
        plat::CopyBlock(target, pieces[i].data, pieces[i].length);
        target += pieces[i].length;
    }
    return true;
}

bool CDmaPool::BusReadScatter(uint32_t busAddress, const BusBuffer* pieces, size_t count)
{
    const uint64_t length = TotalLength(pieces, count);
    if (length > kBufferSize)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    const uint8_t* source = ResolveLocked(busAddress, static_cast<uint32_t>(length));
    if (source == nullptr)
        return false;
    for (size_t i = 0; i < count; ++i) {
        plat::CopyBlock(pieces[i].data, source, pieces[i].length);
        source += pieces[i].length;
    }
    return true;
}

bool CDmaPool::RangeMapped(uint32_t busAddress, uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return ResolveLocked(busAddress, length) != nullptr;
}

uint8_t* CDmaPool::ResolveLocked(uint32_t busAddress, uint32_t length)
{
    if (length == 0)
        return nullptr;
    for (CBuffer& buffer : m_buffers) {
        if (buffer.bReleasing)
            continue;
        const uint64_t start = buffer.info.busAddress;
        if (busAddress >= start && static_cast<uint64_t>(busAddress) + length <= start + buffer.info.size)
            return static_cast<uint8_t*>(buffer.mapping) + (busAddress - start);
    }
    return nullptr;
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
    if (buffer.mapping != nullptr)
        ::munmap(buffer.mapping, kBufferSize);
    buffer.mapping = nullptr;
}

} // namespace drv
