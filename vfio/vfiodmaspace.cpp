/*
 * Passes the driver's map and unmap requests for DMA buffers to the VFIO device, and turns its
 * negative results into trace lines and, for a map, a positive error number.
 */
#include "vfio/vfiodmaspace.h"

#include "driver/drivertrace.h"

#include <cerrno>
#include <cstring>

namespace vfio {

// Sharing ownership keeps the device's descriptors open while this object lives; the unit only
// labels trace lines.
CVfioDmaSpace::CVfioDmaSpace(std::shared_ptr<CVfioDevice> device, unsigned unit)
    : m_device(std::move(device)), m_uUnit(unit)
{
}

uint32_t CVfioDmaSpace::MapForCard(uint32_t busAddress, void* memory, uint32_t size)
{
    const int result = m_device->MapDma(busAddress, memory, size);
    if (result == 0)
        return 0;
    // A failed map comes back negated: -12 (ENOMEM on Linux) becomes 12, the form strerror and the
    // return value use.
    const int error = -result;
    // The IOMMU pins the pages, and the kernel counts them against the
    // locked-memory limit of the user.
    drv::TraceDriverLine(m_uUnit, drv::kTraceAlways, "VFIO: mapping the DMA buffer at 0x%X for %s failed: %s%s",
                         busAddress, m_device->Address().c_str(), std::strerror(error),
                         error == ENOMEM ? " (the locked-memory limit, \"ulimit -l\", may be too low)" : "");
    return static_cast<uint32_t>(error);
}

// With no return value, a failed unmap shows only in the trace; the caller cannot tell.
void CVfioDmaSpace::UnmapForCard(uint32_t busAddress, uint32_t size)
{
    if (const int result = m_device->UnmapDma(busAddress, size); result != 0)
        drv::TraceDriverLine(m_uUnit, drv::kTraceAlways, "VFIO: unmapping the DMA buffer at 0x%X for %s failed: %s",
                             busAddress, m_device->Address().c_str(), std::strerror(-result));
}

} // namespace vfio
