#pragma once
// A VFIO container of the simulated kernel (an open of /dev/vfio/vfio): the
// API version and extensions, the type 1 IOMMU set once a group is attached,
// its information with the capability chain of valid I/O virtual address
// ranges, and its table of DMA mappings. The card of an attached group
// reaches host memory only through that table: an access to an I/O virtual
// address that is not mapped fails, as an IOMMU fault does, and is counted.
//
// Requests check argsz and their fields as the kernel does and fail with its
// error numbers: EINVAL for a short argsz, unknown flags, an unaligned or
// empty range, or one outside the valid ranges; EEXIST for a mapping that
// overlaps another; ENOTTY for a request a container does not know.
#include "driver/backend.h"
#include "driver/busmap.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vfio::sim {

class CSimContainer {
public:
    // faults: the kernel's count of accesses that found no mapping.
    CSimContainer(std::vector<std::pair<uint64_t, uint64_t>> iovaRanges, bool noIommuMode,
                  std::shared_ptr<std::atomic<uint64_t>> faults);

    // 0 or a result, or -errno.
    int Ioctl(unsigned long request, void* argument);
    void AttachGroup();
    void DetachGroup();

    // The card's bus-master accesses through the IOMMU.
    bool BusRead(uint32_t iova, void* data, uint32_t length);
    bool BusWrite(uint32_t iova, const void* data, uint32_t length);
    bool BusWriteGather(uint32_t iova, const drv::BusPiece* pieces, size_t count);
    bool BusReadScatter(uint32_t iova, const drv::BusBuffer* pieces, size_t count);
    bool BusRangeMapped(uint32_t iova, uint32_t length);

    bool IommuSet() const;
    size_t Mappings() const;

private:
    struct CMapping {
        uint64_t iova;
        uint64_t size;
    };

    int SetIommu(unsigned long type);
    int GetInfo(void* argument);
    int MapDma(void* argument);
    int UnmapDma(void* argument);
    bool InsideValidRange(uint64_t iova, uint64_t size) const;
    bool Counted(bool reached);

    const std::vector<std::pair<uint64_t, uint64_t>> m_iovaRanges;
    const bool m_bNoIommuMode;
    mutable std::mutex m_lock;
    int m_nGroups = 0;
    unsigned long m_ulIommuType = 0;   // 0 until VFIO_SET_IOMMU
    std::vector<CMapping> m_mappings;
    drv::CBusMap m_iommu;
    std::shared_ptr<std::atomic<uint64_t>> m_faults;
};

} // namespace vfio::sim
