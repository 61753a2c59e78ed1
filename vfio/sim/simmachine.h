#pragma once
// The machine that the simulated VFIO kernel shows: its PCI functions (ids,
// bound driver, IOMMU group, and for the DAVUR1 the card behind it), and the
// conditions an operator meets on a real machine: vfio-pci not loaded, the
// IOMMU off or in no-IOMMU mode, a group node this user may not open.
#include "driver/backend.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vfio::sim {

// The simulated DAVUR1's own ids: the controller's vendor id and a device
// id of the simulation's choosing.
constexpr uint16_t kSimVendorId = 0x10E8;
constexpr uint16_t kSimDeviceId = 0x0DAB;
constexpr const char* kSimCardAddress = "0000:03:00.0";
constexpr int kSimCardGroup = 7;

struct SimPciFunction {
    std::string address;          // "0000:03:00.0"
    uint16_t vendor = 0;
    uint16_t device = 0;
    std::string driver;           // the bound driver; empty: none
    int iommuGroup = -1;          // -1: no IOMMU group
    // The card behind the function (its ports become BARs, its line INTx,
    // its bus-master engines reach host memory through the IOMMU); nullptr
    // for a function that only takes part in the sysfs tree and its group.
    std::shared_ptr<drv::ICardBackend> card;
};

struct SimMachine {
    std::vector<SimPciFunction> functions;
    bool bVfioLoaded = true;              // /dev/vfio/vfio exists
    bool bNoIommuMode = false;            // groups are VFIO's no-IOMMU groups; no type 1 IOMMU
    std::set<int> groupsWithoutPermission;   // /dev/vfio/<group> refuses this user (EACCES)
    // The IOMMU's valid I/O virtual addresses (first, last): by default all
    // but the x86 interrupt window 0xFEE00000-0xFEEFFFFF, 48-bit.
    std::vector<std::pair<uint64_t, uint64_t>> iovaRanges = {{0, 0xFEDFFFFF}, {0xFEF00000, 0xFFFFFFFFFFFF}};
};

// A machine with one DAVUR1 at kSimCardAddress, bound to vfio-pci, alone in
// IOMMU group kSimCardGroup, which this user may open.
SimMachine MachineWithCard(std::shared_ptr<drv::ICardBackend> card);

} // namespace vfio::sim
