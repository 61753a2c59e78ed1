#pragma once
// One PCI function of the simulated machine, as vfio-pci shows it through a
// device file, with the card behind it plugged in.
//
// Regions: the card's port ranges become I/O BARs and its memory ranges
// memory BARs, in that order from BAR 0 (range i of each kind is the i-th
// BAR of that kind, as the driver's configuration lists them); each region
// lies at offset index << 40 of the device file, as vfio-pci places them. A
// 32-bit pread or pwrite of an I/O BAR is a port access of the card at the
// BAR's address plus the offset. Memory BARs are plain memory here (nothing
// of the suite uses them), mappable. The config region is the function's
// configuration space (simconfigspace.h).
//
// INTx: the card's line is level-triggered. While a trigger eventfd is set,
// an asserted line that is not masked is masked and signals the eventfd
// once; an unmask signals again at once if the line is still asserted.
//
// The card's bus-master accesses go through the IOMMU of the container that
// the function's group is attached to, and only while bus mastering is on
// in the command register; otherwise they fail.
//
// A removed function (the card gone from the bus) answers every register
// access and request with the error it was removed with (ENODEV or EIO), and
// its card is unplugged: no more interrupts, no more bus accesses.
#include "driver/backend.h"
#include "vfio/sim/simconfigspace.h"
#include "vfio/sim/simcontainer.h"
#include "vfio/sim/simeventfd.h"
#include "vfio/sim/simmachine.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vfio::sim {

class CSimPciDevice : public drv::IHostBus {
public:
    // The eventfd behind a descriptor of the kernel, or nullptr.
    using EventFdLookup = std::function<std::shared_ptr<CSimEventFd>(int fd)>;

    explicit CSimPciDevice(SimPciFunction function);
    ~CSimPciDevice() override;
    CSimPciDevice(const CSimPciDevice&) = delete;
    CSimPciDevice& operator=(const CSimPciDevice&) = delete;

    const SimPciFunction& Function() const { return m_function; }
    // The sysfs "resource" file: start, end and flags of each BAR.
    std::string ResourceText() const;

    // The device file, opened by VFIO_GROUP_GET_DEVICE_FD (one at a time).
    bool Claim();
    void Release();   // closed: INTx off, bus mastering off
    int Ioctl(unsigned long request, void* argument, const EventFdLookup& lookup);
    ssize_t Pread(void* data, size_t length, uint64_t offset);
    ssize_t Pwrite(const void* data, size_t length, uint64_t offset);
    void* Mmap(size_t length, uint64_t offset, int* error);

    // The IOMMU the card's accesses go through (nullptr: none).
    void SetContainer(std::shared_ptr<CSimContainer> container);

    // The card leaves the bus; later accesses fail with error.
    void Remove(int error);
    bool InterruptMasked() const;
    uint64_t Unmasks() const;   // INTx unmask requests so far

    // drv::IHostBus: what the card sees of the host.
    void SetInterruptLine(bool asserted) override;
    bool BusRead(uint32_t busAddress, void* data, uint32_t length) override;
    bool BusWrite(uint32_t busAddress, const void* data, uint32_t length) override;
    bool BusWriteGather(uint32_t busAddress, const drv::BusPiece* pieces, size_t count) override;
    bool BusReadScatter(uint32_t busAddress, const drv::BusBuffer* pieces, size_t count) override;
    bool BusRangeMapped(uint32_t busAddress, uint32_t length) override;
    bool BusAccessIsLeaf() const override { return true; }

private:
    struct CRegion {
        SimBar bar;
        void* mapping = nullptr;    // a memory BAR's contents, mappable
        size_t mappingBytes = 0;    // the BAR's size in whole pages
    };

    int GetRegionInfo(void* argument) const;
    int GetIrqInfo(void* argument) const;
    int SetIrqs(void* argument, const EventFdLookup& lookup);
    // Under m_irqLock: masks and signals if the line is up and unmasked.
    void TriggerLocked();
    // The container while bus mastering is on; nullptr otherwise.
    std::shared_ptr<CSimContainer> MasteringContainer();
    ssize_t Access(void* data, size_t length, uint64_t offset, bool write);
    // A port access of the card through an I/O BAR region.
    ssize_t PortAccess(CRegion& region, void* data, size_t length, uint64_t within, bool write);

    SimPciFunction m_function;
    std::vector<CRegion> m_regions;   // BAR 0..5
    std::atomic<int> m_nRemovedError{0};

    mutable std::mutex m_lock;   // config space, claim, container
    CSimConfigSpace m_config;
    bool m_bClaimed = false;
    std::shared_ptr<CSimContainer> m_container;
    std::atomic<bool> m_bMastering{false};

    mutable std::mutex m_irqLock;
    bool m_bLine = false;
    bool m_bMasked = false;
    uint64_t m_qwUnmasks = 0;
    std::shared_ptr<CSimEventFd> m_trigger;
};

} // namespace vfio::sim
