#pragma once
// One PCI function opened through VFIO, in small named steps: the function
// is checked in sysfs (a DAVUR1, an IOMMU group, vfio-pci loaded and bound),
// then the container, the group (viable), the type 1 IOMMU and its valid
// I/O virtual addresses, the device, its regions, its configuration space,
// its memory ranges mapped, and its INTx as an eventfd. A step that fails
// closes what the earlier ones opened and gives one line that says what is
// wrong and what to do.
//
// After Open the device offers what the card and the host memory built on
// it need: register access at the offset of a region, INTx unmasking, and
// DMA mappings in the container's IOMMU. These calls are thread-safe (each
// is one system call on descriptors that stay open until destruction).
#include "driver/backend.h"
#include "vfio/davur1identity.h"
#include "vfio/kernel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vfio {

// Why a VFIO step failed.
struct VfioFault {
    int error = 0;      // the error number behind it; 0 when it was a check
    std::string text;   // one line: what is wrong and what to do
};

class CVfioDevice {
public:
    // One port range of the card: region index (BAR) and I/O addresses.
    struct PortRange {
        int region;
        uint32_t start;
        uint32_t length;
        uint64_t regionOffset;   // offset of the region in the device file
    };

    // The function at address, opened; nullptr with *fault when a step fails.
    static std::shared_ptr<CVfioDevice> Open(std::shared_ptr<IKernel> kernel, const std::string& address,
                                             const CDavur1Identity& identity, VfioFault* fault);
    ~CVfioDevice();
    CVfioDevice(const CVfioDevice&) = delete;
    CVfioDevice& operator=(const CVfioDevice&) = delete;

    IKernel& Kernel() { return *m_kernel; }
    const std::string& Address() const { return m_address; }
    // Port and memory ranges in BAR order, versions from the configuration
    // space (revision id; subsystem id).
    const drv::CardConfiguration& Configuration() const { return m_config; }
    const std::vector<PortRange>& PortRanges() const { return m_ports; }

    // 32 bits at a region offset: 0, or -errno (a short access is -EIO).
    int ReadRegister(uint64_t offset, uint32_t* value);
    int WriteRegister(uint64_t offset, uint32_t value);

    // The eventfd that the kernel signals (and masks INTx) on each interrupt.
    int InterruptEventFd() const { return m_nIrqFd; }
    int UnmaskInterrupt();

    // The IOMMU's mappings of host memory at I/O virtual addresses.
    int MapDma(uint64_t iova, void* memory, uint64_t size);
    int UnmapDma(uint64_t iova, uint64_t size);

private:
    CVfioDevice(std::shared_ptr<IKernel> kernel, std::string address);

    // The steps of Open, in order.
    bool CheckFunction(const CDavur1Identity& identity, VfioFault* fault);
    bool CheckIommuGroup(VfioFault* fault);
    bool CheckVfioDriver(VfioFault* fault);
    bool OpenContainer(VfioFault* fault);
    bool OpenGroup(VfioFault* fault);
    bool CheckGroupViable(VfioFault* fault);
    bool AttachGroup(VfioFault* fault);
    bool CheckIovaWindow(VfioFault* fault);
    bool OpenDeviceFile(VfioFault* fault);
    bool ReadRegions(VfioFault* fault);
    bool ReadConfigurationSpace(const CDavur1Identity& identity, VfioFault* fault);
    bool EnableDevice(VfioFault* fault);
    bool MapMemoryRanges(VfioFault* fault);
    bool SetUpInterrupt(VfioFault* fault);

    // A failed system call of a step: "<what> failed on <address>: <reason>".
    VfioFault CallFailed(const char* what, int error) const;
    // The valid I/O virtual address ranges of the container's IOMMU, from the
    // capability chain of VFIO_IOMMU_GET_INFO; false when there is none.
    bool ReadIovaRanges(std::vector<std::pair<uint64_t, uint64_t>>* ranges, VfioFault* fault);

    struct Region {
        uint32_t flags = 0;
        uint64_t size = 0;
        uint64_t offset = 0;
    };
    struct Mapping {
        void* address;
        size_t length;
    };

    std::shared_ptr<IKernel> m_kernel;
    std::string m_address;
    PciFunction m_function;
    int m_nContainerFd = -1;
    int m_nGroupFd = -1;
    int m_nDeviceFd = -1;
    int m_nIrqFd = -1;
    bool m_bGroupAttached = false;
    bool m_bInterruptTriggered = false;
    int m_nIommuType = 0;
    Region m_regions[kBarCount];
    Region m_configRegion;
    PciBar m_bars[kBarCount];
    drv::CardConfiguration m_config;
    std::vector<PortRange> m_ports;
    std::vector<Mapping> m_memoryMappings;
};

} // namespace vfio
