/*
 * Answers a container's requests and carries the card's bus accesses through one address table.
 * Requests enter at Ioctl, which passes the larger ones to a handler; each handler validates the
 * caller's record first and then takes m_lock to look at the state. The calls build on each other:
 * AttachGroup, then SetIommu, then MapDma and UnmapDma, until the last DetachGroup puts everything
 * back to the start. m_mappings lists what m_iommu holds, so the two must change together. The Bus
 * methods use m_iommu without m_lock and count failures in m_faults.
 */
#include "vfio/sim/simcontainer.h"

#include <linux/vfio.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vfio::sim {

namespace {

constexpr uint64_t kPageSize = 4096;
constexpr uint64_t kPageSizes = 0x40201000;   // 4 KiB, 2 MiB, 1 GiB

// The bytes a request must carry: its record up to and with the field.
#define VFIO_MINSZ(type, field) (offsetof(type, field) + sizeof(type::field))

// Zero counts as aligned, so the callers test for an empty size themselves.
bool Aligned(uint64_t value)
{
    return value % kPageSize == 0;
}

} // namespace

CSimContainer::CSimContainer(std::vector<std::pair<uint64_t, uint64_t>> iovaRanges, bool noIommuMode,
                             std::shared_ptr<std::atomic<uint64_t>> faults)
    : m_iovaRanges(std::move(iovaRanges)), m_bNoIommuMode(noIommuMode), m_faults(std::move(faults))
{
}

int CSimContainer::Ioctl(unsigned long request, void* argument)
{
    switch (request) {
    case VFIO_GET_API_VERSION:
        return VFIO_API_VERSION;
    case VFIO_CHECK_EXTENSION: {
        // The argument is the extension number itself, not a pointer to it; VFIO_SET_IOMMU passes
        // its type the same way.
        const auto extension = reinterpret_cast<unsigned long>(argument);
        if (m_bNoIommuMode)
            return extension == VFIO_NOIOMMU_IOMMU ? 1 : 0;
        return extension == VFIO_TYPE1_IOMMU || extension == VFIO_TYPE1v2_IOMMU ? 1 : 0;
    }
    case VFIO_SET_IOMMU:
        return SetIommu(reinterpret_cast<unsigned long>(argument));
    case VFIO_IOMMU_GET_INFO:
        return GetInfo(argument);
    case VFIO_IOMMU_MAP_DMA:
        return MapDma(argument);
    case VFIO_IOMMU_UNMAP_DMA:
        return UnmapDma(argument);
    default:
        return -ENOTTY;
    }
}

void CSimContainer::AttachGroup()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_nGroups;
}

void CSimContainer::DetachGroup()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // With two groups attached, the first detach leaves a count of 1 and keeps the mappings, since
    // the other group's card may still use them.
    if (--m_nGroups > 0)
        return;
    // The last group gone: the IOMMU and every mapping with it.
    m_ulIommuType = 0;
    // The table must be emptied before the list is cleared, because the list is the only record
    // here of which addresses to unmap.
    for (const CMapping& mapping : m_mappings)
        m_iommu.Unmap(mapping.iova);
    m_mappings.clear();
}

int CSimContainer::SetIommu(unsigned long type)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_nGroups == 0)
        return -EINVAL;   // a group first
    // A second request fails even with the same type; only the last DetachGroup makes the type
    // free to set again.
    if (m_ulIommuType != 0)
        return -EBUSY;
    if (m_bNoIommuMode ? type != VFIO_NOIOMMU_IOMMU : type != VFIO_TYPE1_IOMMU && type != VFIO_TYPE1v2_IOMMU)
        return -ENODEV;
    m_ulIommuType = type;
    return 0;
}

int CSimContainer::GetInfo(void* argument)
{
    auto* info = static_cast<vfio_iommu_type1_info*>(argument);
    {
        // The lock covers only the type check; the ranges and the mode are const, so the rest
        // reads them without it.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_ulIommuType == 0 || m_bNoIommuMode)
            return -EINVAL;
    }
    if (info->argsz < VFIO_MINSZ(vfio_iommu_type1_info, iova_pgsizes))
        return -EINVAL;
    // Kept aside because info->argsz is overwritten below with the size needed, while the later
    // test is about the size the caller gave.
    const uint32_t given = info->argsz;
    info->flags = VFIO_IOMMU_INFO_PGSIZES;
    info->iova_pgsizes = kPageSizes;
    if (given < VFIO_MINSZ(vfio_iommu_type1_info, cap_offset))
        return 0;   // a caller from before the capabilities
    // The chain: one IOVA range capability after the record, 8-byte aligned.
    const uint32_t capOffset = (sizeof(vfio_iommu_type1_info) + 7) & ~7u;
    // With two ranges: 16 bytes of capability header and count plus 2 * 16 is 48; after the
    // record's 24 bytes, argsz becomes 72.
    const uint32_t capBytes = static_cast<uint32_t>(sizeof(vfio_iommu_type1_info_cap_iova_range)
                                                    + m_iovaRanges.size() * sizeof(vfio_iova_range));
    info->flags |= VFIO_IOMMU_INFO_CAPS;
    info->argsz = capOffset + capBytes;
    if (given < info->argsz) {
        info->cap_offset = 0;   // too small: the caller asks again with argsz
        return 0;
    }
    auto* bytes = static_cast<uint8_t*>(argument);
    vfio_iommu_type1_info_cap_iova_range cap{};
    cap.header.id = VFIO_IOMMU_TYPE1_INFO_CAP_IOVA_RANGE;
    cap.header.version = 1;
    cap.header.next = 0;
    cap.nr_iovas = static_cast<uint32_t>(m_iovaRanges.size());
    // Nothing past the record is written until given is known to cover the whole chain.
    std::memcpy(bytes + capOffset, &cap, sizeof(cap));
    for (size_t i = 0; i < m_iovaRanges.size(); ++i) {
        const vfio_iova_range range{m_iovaRanges[i].first, m_iovaRanges[i].second};
        std::memcpy(bytes + capOffset + sizeof(cap) + i * sizeof(range), &range, sizeof(range));
    }
    info->cap_offset = capOffset;
    return 0;
}

bool CSimContainer::InsideValidRange(uint64_t iova, uint64_t size) const
{
    for (const auto& [first, last] : m_iovaRanges) {
        // The end of a valid range is inclusive, hence the - 1: 0x1000 bytes at 0xf000 end at
        // 0xffff and fit a range whose last address is 0xffff. MapDma has already refused an empty
        // or wrapping size, which this sum relies on. A request must fit in one range; two
        // neighbouring ranges are not joined.
        if (iova >= first && iova + size - 1 <= last)
            return true;
    }
    return false;
}

int CSimContainer::MapDma(void* argument)
{
    auto* map = static_cast<vfio_iommu_type1_dma_map*>(argument);
    if (map->argsz < VFIO_MINSZ(vfio_iommu_type1_dma_map, size))
        return -EINVAL;
    const uint32_t known = VFIO_DMA_MAP_FLAG_READ | VFIO_DMA_MAP_FLAG_WRITE;
    // The sums catch wrapping: iova 0xfffffffffffff000 plus 0x1000 gives 0, which is below iova,
    // so a range that ends exactly at the top of the address space is refused too.
    if ((map->flags & ~known) != 0 || map->size == 0 || !Aligned(map->vaddr) || !Aligned(map->iova)
        || !Aligned(map->size) || map->iova + map->size < map->iova || map->vaddr + map->size < map->vaddr)
        return -EINVAL;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_ulIommuType == 0)
        return -EINVAL;
    if (!InsideValidRange(map->iova, map->size))
        return -EINVAL;
    // This card masters both ways: a mapping it may only read or only write
    // is kept the same (the table does not tell them apart).
    if (!m_iommu.Map(map->iova, reinterpret_cast<void*>(static_cast<uintptr_t>(map->vaddr)), map->size))
        return -EEXIST;
    // Recorded only once the table has accepted it, so a refused mapping leaves no entry behind.
    m_mappings.push_back({map->iova, map->size});
    return 0;
}

int CSimContainer::UnmapDma(void* argument)
{
    auto* unmap = static_cast<vfio_iommu_type1_dma_unmap*>(argument);
    if (unmap->argsz < VFIO_MINSZ(vfio_iommu_type1_dma_unmap, size))
        return -EINVAL;
    if (unmap->flags != 0 || !Aligned(unmap->iova) || !Aligned(unmap->size) || unmap->size == 0)
        return -EINVAL;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_ulIommuType == 0)
        return -EINVAL;
    const uint64_t first = unmap->iova, end = unmap->iova + unmap->size;
    // Type 1 v2: a range may not cut a mapping in two.
    for (const CMapping& mapping : m_mappings) {
        // A mapping at 0x1000 of 0x2000 bytes ends at 0x3000. Unmapping 0x2000 to 0x3000 overlaps
        // it but does not hold it whole, so the request fails. This pass ends before anything is
        // removed, so a failure changes nothing.
        const bool overlaps = mapping.iova < end && first < mapping.iova + mapping.size;
        const bool inside = mapping.iova >= first && mapping.iova + mapping.size <= end;
        if (overlaps && !inside)
            return -EINVAL;
    }
    uint64_t unmapped = 0;
    // Holding m_lock across the wait is possible because the Bus methods do not take it, so a
    // transfer in progress can finish.
    std::erase_if(m_mappings, [&](const CMapping& mapping) {
        if (mapping.iova < first || mapping.iova + mapping.size > end)
            return false;
        unmapped += m_iommu.Unmap(mapping.iova);   // waits for a transfer in progress
        return true;
    });
    // Tells the caller how much went away; a range with no mapping in it succeeds with 0.
    unmap->size = unmapped;
    return 0;
}

bool CSimContainer::IommuSet() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ulIommuType != 0;
}

size_t CSimContainer::Mappings() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_mappings.size();
}

bool CSimContainer::Counted(bool reached)
{
    // Adds one per failed call, however many bytes or pieces it had. The counter is atomic because
    // this runs without m_lock and is shared through the pointer given at construction.
    if (!reached)
        m_faults->fetch_add(1);
    return reached;
}

bool CSimContainer::BusRead(uint32_t iova, void* data, uint32_t length)
{
    return Counted(m_iommu.Read(iova, data, length));
}

bool CSimContainer::BusWrite(uint32_t iova, const void* data, uint32_t length)
{
    return Counted(m_iommu.Write(iova, data, length));
}

bool CSimContainer::BusWriteGather(uint32_t iova, const drv::BusPiece* pieces, size_t count)
{
    return Counted(m_iommu.WriteGather(iova, pieces, count));
}

bool CSimContainer::BusReadScatter(uint32_t iova, const drv::BusBuffer* pieces, size_t count)
{
    return Counted(m_iommu.ReadScatter(iova, pieces, count));
}

bool CSimContainer::BusRangeMapped(uint32_t iova, uint32_t length)
{
    return Counted(m_iommu.RangeMapped(iova, length));
}

} // namespace vfio::sim
