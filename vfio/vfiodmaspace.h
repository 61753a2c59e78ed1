#pragma once
// The host memory of a card driven through VFIO: each DMA common buffer of
// the driver is mapped into the container's IOMMU (read and write) at its
// bus address, which is its I/O virtual address for the card. A failed map
// is one trace line; the driver reports the buffer as not allocated.
#include "driver/backend.h"
#include "vfio/vfiodevice.h"

#include <memory>

namespace vfio {

class CVfioDmaSpace : public drv::IHostMemory {
public:
    CVfioDmaSpace(std::shared_ptr<CVfioDevice> device, unsigned unit);

    uint32_t MapForCard(uint32_t busAddress, void* memory, uint32_t size) override;
    void UnmapForCard(uint32_t busAddress, uint32_t size) override;

private:
    std::shared_ptr<CVfioDevice> m_device;
    unsigned m_uUnit;
};

} // namespace vfio
