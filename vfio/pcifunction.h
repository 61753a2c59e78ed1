#pragma once
// One PCI function as sysfs shows it: its ids, the driver bound to it, its
// IOMMU group and its base address registers (BARs), read through the
// kernel seam from /sys/bus/pci/devices/<address>/.
#include "vfio/kernel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vfio {

constexpr const char* kPciDevicesPath = "/sys/bus/pci/devices";
constexpr const char* kIommuGroupsPath = "/sys/kernel/iommu_groups";
constexpr const char* kVfioContainerPath = "/dev/vfio/vfio";
constexpr const char* kVfioDriverName = "vfio-pci";
constexpr int kNoIommuGroup = -1;

// Flags of a line of the sysfs "resource" file.
constexpr uint64_t kResourceIo = 0x100;
constexpr uint64_t kResourceMemory = 0x200;
constexpr int kBarCount = 6;

struct PciBar {
    bool io = false;     // an I/O port range; else a memory range
    uint64_t start = 0;  // bus address of the range
    uint64_t size = 0;   // bytes; 0: the BAR is not implemented
};

struct PciFunction {
    std::string address;              // "0000:03:00.0"
    uint16_t vendor = 0;
    uint16_t device = 0;
    std::string driver;               // the bound driver; empty: none
    int iommuGroup = kNoIommuGroup;   // kNoIommuGroup: no IOMMU translates for it
    bool noIommuGroup = false;        // the group is VFIO's no-IOMMU kind
    PciBar bars[kBarCount];
};

// "DDDD:BB:DD.F" in hex (any case; "BB:DD.F" means domain 0000) as sysfs
// spells it, in *address; false for anything else.
bool ParsePciAddress(const std::string& text, std::string* address);
// 0, -ENOENT when there is no such function, or the look-up's error.
int ReadPciFunction(IKernel& kernel, const std::string& address, PciFunction* function);
// The addresses of every PCI function, sorted; empty when sysfs has none.
std::vector<std::string> ListPciAddresses(IKernel& kernel);
// The other functions of an IOMMU group that keep it from being viable:
// those bound to a driver the kernel does not let share a group with VFIO
// ("0000:03:00.1 (bound to snd_hda_intel)").
std::vector<std::string> GroupMembersInTheWay(IKernel& kernel, int group, const std::string& address);
// "/dev/vfio/<group>".
std::string GroupNodePath(int group);
// "10e8:0dab".
std::string IdText(uint16_t vendor, uint16_t device);

} // namespace vfio
