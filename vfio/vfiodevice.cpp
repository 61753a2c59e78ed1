/*
 * Opens one PCI function through Linux VFIO and then serves register access, interrupt unmasking
 * and DMA mapping on it. Open runs a fixed chain of steps: checks from sysfs, then container,
 * group, IOMMU type, device file, regions, configuration space, and last the interrupt. Each step
 * leaves its result in members that later steps and the destructor use, and a step that fails
 * fills the VfioFault and ends the chain. Kernel calls give negative errno values, which the
 * faults carry as positive numbers, or 0 where no system call failed. The destructor undoes just
 * what was reached, in reverse order.
 */
#include "vfio/vfiodevice.h"

#include "driver/dmapool.h"

#include <linux/pci_regs.h>
#include <linux/vfio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace vfio {

namespace {

// The DMA window of the driver's pool: every bus address it hands out.
constexpr uint64_t kDmaWindowStart = drv::CDmaPool::kBusBase;
// One past the last bus address. The sum is done in 64 bits so that a window that ends at 4 GiB
// does not wrap to 0.
constexpr uint64_t kDmaWindowEnd = uint64_t(drv::CDmaPool::kBusBase)
                                   + uint64_t(drv::CDmaPool::kMaxBuffers) * drv::CDmaPool::kBusStride;
// Read in one go by ReadConfigurationSpace; it holds the ids, the command register and the six
// BARs.
constexpr uint32_t kConfigBytes = 64;   // the standard header

VfioFault Fault(int error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Builds a fault from a printf format. Text beyond 511 characters is cut off, not overrun; the
// attribute on the declaration lets the compiler check the arguments against the format.
VfioFault Fault(int error, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return {error, text};
}

// Copies rather than casts, since the byte buffer need not be aligned for a 32-bit load. The value
// comes out in the host's byte order, which is that of PCI configuration space on a little-endian
// machine.
uint32_t Word32(const uint8_t* bytes, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

uint16_t Word16(const uint8_t* bytes, uint32_t offset)
{
    uint16_t value;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

} // namespace

CVfioDevice::CVfioDevice(std::shared_ptr<IKernel> kernel, std::string address)
    : m_kernel(std::move(kernel)), m_address(std::move(address))
{
}

std::shared_ptr<CVfioDevice> CVfioDevice::Open(std::shared_ptr<IKernel> kernel, const std::string& address,
                                               const CDavur1Identity& identity, VfioFault* fault)
{
    // The object exists before anything is opened, so that when a step fails, dropping the last
    // reference runs the destructor and releases what the earlier steps took.
    std::shared_ptr<CVfioDevice> device(new CVfioDevice(std::move(kernel), address));
    // The && chain stops at the first step that returns false, so the fault tells of that step
    // alone. The order matters: the IOMMU type can be set only once a group is attached, the valid
    // address ranges can be asked for only after that, and the device is written to only after its
    // ids and BAR layout have matched.
    const bool opened = device->CheckFunction(identity, fault) && device->CheckIommuGroup(fault)
                        && device->CheckVfioDriver(fault) && device->OpenContainer(fault)
                        && device->OpenGroup(fault) && device->CheckGroupViable(fault)
                        && device->AttachGroup(fault) && device->CheckIovaWindow(fault)
                        && device->OpenDeviceFile(fault) && device->ReadRegions(fault)
                        && device->ReadConfigurationSpace(identity, fault) && device->EnableDevice(fault)
                        && device->MapMemoryRanges(fault) && device->SetUpInterrupt(fault);
    return opened ? device : nullptr;
}

// Also runs on a device that was opened only in part: descriptors that are still -1 and flags that
// are still false skip their step.
CVfioDevice::~CVfioDevice()
{
    IKernel& kernel = *m_kernel;
    // With no data and a count of 0, the trigger action turns the interrupt off. It comes before
    // the eventfd is closed, so the kernel stops signalling it first.
    if (m_bInterruptTriggered) {
        vfio_irq_set off{};
        off.argsz = sizeof(off);
        off.flags = VFIO_IRQ_SET_DATA_NONE | VFIO_IRQ_SET_ACTION_TRIGGER;
        off.index = VFIO_PCI_INTX_IRQ_INDEX;
        kernel.Ioctl(m_nDeviceFd, VFIO_DEVICE_SET_IRQS, &off);
    }
    if (m_nIrqFd >= 0)
        kernel.Close(m_nIrqFd);
    // A mapping holds its own reference to the device file, so the device would not be released by
    // the close below while one remained.
    for (const Mapping& mapping : m_memoryMappings)
        kernel.Munmap(mapping.address, mapping.length);
    if (m_nDeviceFd >= 0)
        kernel.Close(m_nDeviceFd);
    // The kernel refuses to detach a group while one of its device files is open, so this follows
    // the close of the device and precedes that of the group.
    if (m_bGroupAttached)
        kernel.Ioctl(m_nGroupFd, VFIO_GROUP_UNSET_CONTAINER, nullptr);
    if (m_nGroupFd >= 0)
        kernel.Close(m_nGroupFd);
    if (m_nContainerFd >= 0)
        kernel.Close(m_nContainerFd);
}

// Takes a positive errno value, so callers negate what the kernel interface returned.
VfioFault CVfioDevice::CallFailed(const char* what, int error) const
{
    return Fault(error, "VFIO: %s failed on %s: %s (error %d)", what, m_address.c_str(), std::strerror(error),
                 error);
}

bool CVfioDevice::CheckFunction(const CDavur1Identity& identity, VfioFault* fault)
{
    // These ids come from sysfs, so a wrong address is turned down before any VFIO file is opened.
    // ReadConfigurationSpace compares them again with what the device itself shows.
    const int error = ReadPciFunction(*m_kernel, m_address, &m_function);
    if (error == -ENOENT) {
        *fault = Fault(ENOENT, "VFIO: there is no PCI function %s on this machine; \"vorntool devices\" lists the "
                               "cards it has", m_address.c_str());
        return false;
    }
    if (error != 0) {
        *fault = CallFailed("reading the function's sysfs entries", -error);
        return false;
    }
    if (!identity.IdsMatch(m_function.vendor, m_function.device)) {
        *fault = Fault(0, "VFIO: %s (%s) is not a DAVUR1: the card has the ids %s; VORN_PCI_ID=vvvv:dddd "
                          "names other ids", m_address.c_str(),
                       IdText(m_function.vendor, m_function.device).c_str(), identity.IdsText().c_str());
        return false;
    }
    return true;
}

bool CVfioDevice::CheckIommuGroup(VfioFault* fault)
{
    // Two cases are told apart here: no group at all, and a group that exists but has no IOMMU
    // behind it. The second would have a number and a node like any other, so the number alone
    // does not settle it.
    if (m_function.iommuGroup == kNoIommuGroup) {
        *fault = Fault(0, "VFIO: %s has no IOMMU group, so the IOMMU is off: turn on VT-d or AMD-Vi in the "
                          "firmware and boot with intel_iommu=on (or amd_iommu=on); no-IOMMU mode is not used, "
                          "since it gives up the protection", m_address.c_str());
        return false;
    }
    if (m_function.noIommuGroup) {
        *fault = Fault(0, "VFIO: %s is in a no-IOMMU group (vfio enable_unsafe_noiommu_mode); it is not used, "
                          "since it gives up the protection: turn on the IOMMU in the firmware and boot with "
                          "intel_iommu=on (or amd_iommu=on)", m_address.c_str());
        return false;
    }
    return true;
}

bool CVfioDevice::CheckVfioDriver(VfioFault* fault)
{
    // F_OK asks only whether the node exists. Missing permission shows up later, when the node is
    // opened.
    if (m_kernel->Access(kVfioContainerPath, F_OK) != 0) {
        *fault = Fault(ENOENT, "VFIO: %s is missing, so the vfio-pci module is not loaded: load it with "
                               "\"modprobe vfio-pci\" (doc/hardware.md)", kVfioContainerPath);
        return false;
    }
    if (m_function.driver != kVfioDriverName) {
        const std::string bound = m_function.driver.empty() ? "no driver" : "the driver " + m_function.driver;
        *fault = Fault(0, "VFIO: %s is bound to %s, not to %s: bind it with \"driverctl set-override %s %s\"",
                       m_address.c_str(), bound.c_str(), kVfioDriverName, m_address.c_str(), kVfioDriverName);
        return false;
    }
    return true;
}

bool CVfioDevice::OpenContainer(VfioFault* fault)
{
    m_nContainerFd = m_kernel->Open(kVfioContainerPath);
    if (m_nContainerFd < 0) {
        const int error = -m_nContainerFd;
        // Back to -1, the mark for "not open", so that the destructor does not take the negative
        // error for a descriptor. The other descriptors are treated the same way.
        m_nContainerFd = -1;
        *fault = CallFailed("opening /dev/vfio/vfio", error);
        return false;
    }
    const int version = m_kernel->Ioctl(m_nContainerFd, VFIO_GET_API_VERSION, nullptr);
    if (version != VFIO_API_VERSION) {
        *fault = Fault(0, "VFIO: the kernel's VFIO interface has version %d, not %d", version, VFIO_API_VERSION);
        return false;
    }
    // Version 2 of the type 1 interface is preferred: it refuses an unmap that would split an
    // earlier mapping. The older type is the fallback, and the choice is kept for AttachGroup,
    // which sets it.
    if (m_kernel->IoctlValue(m_nContainerFd, VFIO_CHECK_EXTENSION, VFIO_TYPE1v2_IOMMU) > 0)
        m_nIommuType = VFIO_TYPE1v2_IOMMU;
    else if (m_kernel->IoctlValue(m_nContainerFd, VFIO_CHECK_EXTENSION, VFIO_TYPE1_IOMMU) > 0)
        m_nIommuType = VFIO_TYPE1_IOMMU;
    if (m_nIommuType == 0) {
        *fault = Fault(0, "VFIO: the kernel offers VFIO no type 1 IOMMU (only no-IOMMU mode, which is not used: it "
                          "gives up the protection); turn on the IOMMU in the firmware and boot with "
                          "intel_iommu=on (or amd_iommu=on)");
        return false;
    }
    return true;
}

bool CVfioDevice::OpenGroup(VfioFault* fault)
{
    const std::string node = GroupNodePath(m_function.iommuGroup);
    // VFIO lets a group be opened by one user at a time, hence the separate message for EBUSY.
    // EACCES and EPERM are about the rights on the node.
    m_nGroupFd = m_kernel->Open(node);
    if (m_nGroupFd >= 0)
        return true;
    const int error = -m_nGroupFd;
    m_nGroupFd = -1;
    if (error == EACCES || error == EPERM) {
        *fault = Fault(error, "VFIO: no permission to open %s (IOMMU group %d of %s): install the package's udev "
                              "rule (70-vorn-vfio.rules) and add this user to the group vorn, then log in again",
                       node.c_str(), m_function.iommuGroup, m_address.c_str());
    } else if (error == EBUSY) {
        *fault = Fault(error, "VFIO: %s (IOMMU group %d of %s) is in use by another program; end it first",
                       node.c_str(), m_function.iommuGroup, m_address.c_str());
    } else {
        *fault = CallFailed(("opening " + node).c_str(), error);
    }
    return false;
}

bool CVfioDevice::CheckGroupViable(VfioFault* fault)
{
    vfio_group_status status{};
    status.argsz = sizeof(status);
    if (const int result = m_kernel->Ioctl(m_nGroupFd, VFIO_GROUP_GET_STATUS, &status); result < 0) {
        *fault = CallFailed("VFIO_GROUP_GET_STATUS", -result);
        return false;
    }
    // A group is viable when none of its devices is held by a driver that could do DMA of its own,
    // since the IOMMU cannot tell the members of a group apart. The list below only serves the
    // message; the kernel's flag decides.
    if ((status.flags & VFIO_GROUP_FLAGS_VIABLE) != 0)
        return true;
    std::string others;
    for (const std::string& member : GroupMembersInTheWay(*m_kernel, m_function.iommuGroup, m_address))
        others += (others.empty() ? "" : ", ") + member;
    *fault = Fault(0, "VFIO: IOMMU group %d of %s is not viable: it holds %s; bind every device of the group to "
                      "vfio-pci (driverctl set-override ADDRESS vfio-pci) or put the card in another slot",
                   m_function.iommuGroup, m_address.c_str(),
                   others.empty() ? "devices bound to other drivers" : others.c_str());
    return false;
}

bool CVfioDevice::AttachGroup(VfioFault* fault)
{
    // The ioctl takes a pointer to the container's descriptor, not the descriptor itself.
    if (const int result = m_kernel->Ioctl(m_nGroupFd, VFIO_GROUP_SET_CONTAINER, &m_nContainerFd); result < 0) {
        *fault = CallFailed("VFIO_GROUP_SET_CONTAINER", -result);
        return false;
    }
    // Set before the IOMMU type is chosen, so that a failure of VFIO_SET_IOMMU still detaches the
    // group in the destructor.
    m_bGroupAttached = true;
    if (const int result = m_kernel->IoctlValue(m_nContainerFd, VFIO_SET_IOMMU, m_nIommuType); result < 0) {
        *fault = CallFailed("VFIO_SET_IOMMU", -result);
        return false;
    }
    return true;
}

// Collects the address ranges that the IOMMU accepts, as pairs with both ends included. It returns
// false only when the ioctl fails; a kernel that reports no ranges gives true and an empty list,
// which CheckIovaWindow lets pass.
bool CVfioDevice::ReadIovaRanges(std::vector<std::pair<uint64_t, uint64_t>>* ranges, VfioFault* fault)
{
    // First with the bare record: the kernel raises argsz to what the
    // capability chain needs.
    std::vector<uint8_t> buffer(sizeof(vfio_iommu_type1_info));
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Taken anew on each pass, because the resize below may move the buffer.
        auto* info = reinterpret_cast<vfio_iommu_type1_info*>(buffer.data());
        info->argsz = static_cast<uint32_t>(buffer.size());
        if (const int result = m_kernel->Ioctl(m_nContainerFd, VFIO_IOMMU_GET_INFO, info); result < 0) {
            *fault = CallFailed("VFIO_IOMMU_GET_INFO", -result);
            return false;
        }
        // The kernel wrote the size it needs into argsz. If that fits, the record is complete; if
        // not, the buffer grows and the second pass fetches the chain.
        if (info->argsz <= buffer.size())
            break;
        if (attempt == 1 || info->argsz > 0x10000)
            return true;   // a chain that keeps growing: left unread
        buffer.resize(info->argsz);
    }
    const auto* info = reinterpret_cast<const vfio_iommu_type1_info*>(buffer.data());
    if ((info->flags & VFIO_IOMMU_INFO_CAPS) == 0 || buffer.size() < sizeof(vfio_iommu_type1_info))
        return true;
    // Offsets in the chain count from the start of the info record, and 0 ends it.
    uint32_t offset = info->cap_offset;
    // The limit on hops ends the walk even if the chain loops back on itself, and the check below
    // keeps each header inside the buffer.
    for (int hops = 0; offset != 0 && hops < 64; ++hops) {
        if (offset < sizeof(vfio_iommu_type1_info) || offset + sizeof(vfio_info_cap_header) > buffer.size())
            break;
        vfio_info_cap_header header;
        std::memcpy(&header, buffer.data() + offset, sizeof(header));
        if (header.id == VFIO_IOMMU_TYPE1_INFO_CAP_IOVA_RANGE
            && offset + sizeof(vfio_iommu_type1_info_cap_iova_range) <= buffer.size()) {
            vfio_iommu_type1_info_cap_iova_range cap;
            std::memcpy(&cap, buffer.data() + offset, sizeof(cap));
            const size_t first = offset + sizeof(cap);
            // The count in the record is not enough by itself: the loop also stops at the last
            // range that lies wholly in the buffer.
            for (uint32_t i = 0; i < cap.nr_iovas && first + (i + 1) * sizeof(vfio_iova_range) <= buffer.size(); ++i) {
                vfio_iova_range range;
                std::memcpy(&range, buffer.data() + first + i * sizeof(range), sizeof(range));
                ranges->emplace_back(range.start, range.end);
            }
        }
        offset = header.next;
    }
    return true;
}

bool CVfioDevice::CheckIovaWindow(VfioFault* fault)
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    if (!ReadIovaRanges(&ranges, fault))
        return false;
    if (ranges.empty())
        return true;   // a kernel without the capability: its MAP_DMA checks alone
    for (const auto& [start, end] : ranges) {
        // The window must lie within a single range; two ranges that together cover it do not
        // count. The reported end is inclusive, hence the -1: a window of 0x10000000 up to but not
        // including 0x20000000 fits a range that ends at 0x1FFFFFFF.
        if (start <= kDmaWindowStart && kDmaWindowEnd - 1 <= end)
            return true;
    }
    std::string valid;
    for (const auto& [start, end] : ranges) {
        char text[48];
        std::snprintf(text, sizeof(text), "%s0x%llX-0x%llX", valid.empty() ? "" : ", ",
                      static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
        valid += text;
    }
    *fault = Fault(0, "VFIO: the IOMMU of %s cannot map the DMA window 0x%llX-0x%llX that the controller's 32-bit "
                      "bus-master address registers need (valid I/O virtual addresses: %s)",
                   m_address.c_str(), static_cast<unsigned long long>(kDmaWindowStart),
                   static_cast<unsigned long long>(kDmaWindowEnd - 1), valid.c_str());
    return false;
}

bool CVfioDevice::OpenDeviceFile(VfioFault* fault)
{
    // The group hands out the device by name, which is the PCI address. The cast only fits the
    // call's parameter type, as the kernel just reads the string.
    m_nDeviceFd = m_kernel->Ioctl(m_nGroupFd, VFIO_GROUP_GET_DEVICE_FD, const_cast<char*>(m_address.c_str()));
    if (m_nDeviceFd < 0) {
        const int error = -m_nDeviceFd;
        m_nDeviceFd = -1;
        *fault = CallFailed("VFIO_GROUP_GET_DEVICE_FD", error);
        return false;
    }
    vfio_device_info info{};
    info.argsz = sizeof(info);
    if (const int result = m_kernel->Ioctl(m_nDeviceFd, VFIO_DEVICE_GET_INFO, &info); result < 0) {
        *fault = CallFailed("VFIO_DEVICE_GET_INFO", -result);
        return false;
    }
    // The counts must exceed the highest indexes used later, so that ReadRegions can ask for the
    // configuration region and SetUpInterrupt for INTx.
    if ((info.flags & VFIO_DEVICE_FLAGS_PCI) == 0 || info.num_regions <= VFIO_PCI_CONFIG_REGION_INDEX
        || info.num_irqs <= VFIO_PCI_INTX_IRQ_INDEX) {
        *fault = Fault(0, "VFIO: %s is no PCI device as VFIO shows it (flags 0x%X, %u regions, %u interrupts)",
                       m_address.c_str(), info.flags, info.num_regions, info.num_irqs);
        return false;
    }
    return true;
}

bool CVfioDevice::ReadRegions(VfioFault* fault)
{
    for (uint32_t index = 0; index <= VFIO_PCI_CONFIG_REGION_INDEX; ++index) {
        // The expansion ROM's index lies between the six BARs and the configuration space.
        // Skipping it leaves indexes 0 to 5 for m_regions, with the configuration space kept
        // apart.
        if (index == VFIO_PCI_ROM_REGION_INDEX)
            continue;
        vfio_region_info info{};
        info.argsz = sizeof(info);
        info.index = index;
        if (const int result = m_kernel->Ioctl(m_nDeviceFd, VFIO_DEVICE_GET_REGION_INFO, &info); result < 0) {
            *fault = CallFailed("VFIO_DEVICE_GET_REGION_INFO", -result);
            return false;
        }
        Region& region = index == VFIO_PCI_CONFIG_REGION_INDEX ? m_configRegion : m_regions[index];
        region = {info.flags, info.size, info.offset};
    }
    // Both rights are needed, as EnableDevice writes the command register there.
    if ((m_configRegion.flags & (VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE))
            != (VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE)
        || m_configRegion.size < kConfigBytes) {
        *fault = Fault(0, "VFIO: the configuration space of %s cannot be read and written", m_address.c_str());
        return false;
    }
    return true;
}

bool CVfioDevice::ReadConfigurationSpace(const CDavur1Identity& identity, VfioFault* fault)
{
    uint8_t config[kConfigBytes];
    const ssize_t got = m_kernel->Pread(m_nDeviceFd, config, sizeof(config), m_configRegion.offset);
    // A short read carries no errno, so it is reported as EIO.
    if (got != static_cast<ssize_t>(sizeof(config))) {
        *fault = CallFailed("reading the configuration space", got < 0 ? static_cast<int>(-got) : EIO);
        return false;
    }
    // The BARs as the card decodes them, each with its region's size.
    for (int bar = 0; bar < kBarCount; ++bar) {
        const uint32_t value = Word32(config, PCI_BASE_ADDRESS_0 + 4 * bar);
        PciBar& decoded = m_bars[bar];
        decoded.size = m_regions[bar].size;
        // Bit 0 of a BAR tells I/O from memory, and the low bits are flags, not address. An I/O
        // BAR that reads 0xE001 therefore starts at 0xE000.
        decoded.io = (value & PCI_BASE_ADDRESS_SPACE) == PCI_BASE_ADDRESS_SPACE_IO;
        if (decoded.io) {
            decoded.start = value & PCI_BASE_ADDRESS_IO_MASK;
        } else {
            decoded.start = value & PCI_BASE_ADDRESS_MEM_MASK;
            if ((value & PCI_BASE_ADDRESS_MEM_TYPE_MASK) == PCI_BASE_ADDRESS_MEM_TYPE_64 && bar + 1 < kBarCount) {
                // A 64-bit BAR spreads over two slots. With 0xE000000C in the first and 0x00000001
                // in the second, the type bits say 64-bit, the mask leaves 0xE0000000, and the
                // start becomes 0x1E0000000.
                decoded.start |= uint64_t(Word32(config, PCI_BASE_ADDRESS_0 + 4 * (bar + 1))) << 32;
                ++bar;   // the upper half takes the next BAR
            }
        }
    }
    std::string why;
    // Ids alone do not make a match: the sizes and kinds of the BARs must fit as well, and they
    // can be judged only after all of them are decoded.
    if (!CDavur1Identity::LayoutMatches(m_bars, &why)) {
        *fault = Fault(0, "VFIO: %s (%s) is not a DAVUR1: %s", m_address.c_str(),
                       IdText(m_function.vendor, m_function.device).c_str(), why.c_str());
        return false;
    }
    if (!identity.IdsMatch(Word16(config, PCI_VENDOR_ID), Word16(config, PCI_DEVICE_ID))) {
        *fault = Fault(0, "VFIO: the configuration space of %s shows the ids %s, not the card's %s", m_address.c_str(),
                       IdText(Word16(config, PCI_VENDOR_ID), Word16(config, PCI_DEVICE_ID)).c_str(),
                       identity.IdsText().c_str());
        return false;
    }
    m_config.version1 = config[PCI_REVISION_ID];
    m_config.version2 = Word16(config, PCI_SUBSYSTEM_ID);
    // I/O and memory ranges are numbered separately, in BAR order and without the unused BARs.
    // With I/O in BAR 0, memory in BAR 1 and I/O in BAR 2, the ports get 0 and 1 and the memory
    // range gets 0. CVfioCard counts on port range 0 being the one with the controller's
    // registers.
    int ports = 0, memories = 0;
    for (int bar = 0; bar < kBarCount; ++bar) {
        const PciBar& decoded = m_bars[bar];
        if (decoded.size == 0)
            continue;
        const uint32_t start = static_cast<uint32_t>(decoded.start);
        const uint32_t length = static_cast<uint32_t>(decoded.size);
        if (decoded.io) {
            m_config.portStart[ports] = start;
            m_config.portLength[ports] = length;
            // The region's offset in the device file goes along, because register access is by
            // file offset while the driver names I/O addresses.
            m_ports.push_back({bar, start, length, m_regions[bar].offset});
            ++ports;
        } else {
            m_config.memStart[memories] = start;
            m_config.memLength[memories] = length;
            ++memories;
        }
    }
    return true;
}

bool CVfioDevice::EnableDevice(VfioFault* fault)
{
    // I/O and memory decoding, and bus mastering for the DMA engines.
    uint16_t command = 0;
    const uint64_t at = m_configRegion.offset + PCI_COMMAND;
    if (m_kernel->Pread(m_nDeviceFd, &command, sizeof(command), at) != static_cast<ssize_t>(sizeof(command))) {
        *fault = CallFailed("reading the command register", EIO);
        return false;
    }
    // The bits are added to the value just read, so the other command bits keep their state.
    command |= PCI_COMMAND_IO | PCI_COMMAND_MEMORY | PCI_COMMAND_MASTER;
    if (m_kernel->Pwrite(m_nDeviceFd, &command, sizeof(command), at) != static_cast<ssize_t>(sizeof(command))) {
        *fault = CallFailed("enabling bus mastering", EIO);
        return false;
    }
    return true;
}

bool CVfioDevice::MapMemoryRanges(VfioFault* fault)
{
    // Nothing of the suite reads them, but they are the card's: kept mapped
    // while the card is open, as a driver of it holds them.
    for (int bar = 0; bar < kBarCount; ++bar) {
        // A region that the kernel does not offer for mapping is passed over and is no error.
        if (m_bars[bar].io || m_bars[bar].size == 0 || (m_regions[bar].flags & VFIO_REGION_INFO_FLAG_MMAP) == 0)
            continue;
        int error = 0;
        const size_t length = static_cast<size_t>(m_regions[bar].size);
        void* address = m_kernel->Mmap(length, m_nDeviceFd, m_regions[bar].offset, &error);
        if (address == nullptr) {
            *fault = CallFailed("mapping a memory range", error);
            return false;
        }
        // Recorded at once, so that a later range that fails to map still leaves this one to the
        // destructor.
        m_memoryMappings.push_back({address, length});
    }
    return true;
}

// Connects the card's INTx line to a new eventfd. From then on the kernel counts an interrupt
// there and masks the line until UnmaskInterrupt is called.
bool CVfioDevice::SetUpInterrupt(VfioFault* fault)
{
    vfio_irq_info info{};
    info.argsz = sizeof(info);
    info.index = VFIO_PCI_INTX_IRQ_INDEX;
    if (const int result = m_kernel->Ioctl(m_nDeviceFd, VFIO_DEVICE_GET_IRQ_INFO, &info); result < 0) {
        *fault = CallFailed("VFIO_DEVICE_GET_IRQ_INFO", -result);
        return false;
    }
    if (info.count < 1 || (info.flags & VFIO_IRQ_INFO_EVENTFD) == 0) {
        *fault = Fault(0, "VFIO: %s has no interrupt line (INTx) that VFIO can signal", m_address.c_str());
        return false;
    }
    m_nIrqFd = m_kernel->EventFd();
    if (m_nIrqFd < 0) {
        const int error = -m_nIrqFd;
        m_nIrqFd = -1;
        *fault = CallFailed("eventfd", error);
        return false;
    }
    // The record and its one eventfd after it.
    alignas(vfio_irq_set) uint8_t record[sizeof(vfio_irq_set) + sizeof(int32_t)] = {};
    auto* trigger = reinterpret_cast<vfio_irq_set*>(record);
    trigger->argsz = sizeof(record);
    trigger->flags = VFIO_IRQ_SET_DATA_EVENTFD | VFIO_IRQ_SET_ACTION_TRIGGER;
    trigger->index = VFIO_PCI_INTX_IRQ_INDEX;
    trigger->start = 0;
    trigger->count = 1;
    const int32_t fd = m_nIrqFd;
    // The descriptor travels as a 32-bit integer in the variable part of the record, which is why
    // argsz covers both.
    std::memcpy(trigger->data, &fd, sizeof(fd));
    if (const int result = m_kernel->Ioctl(m_nDeviceFd, VFIO_DEVICE_SET_IRQS, trigger); result < 0) {
        *fault = CallFailed("VFIO_DEVICE_SET_IRQS", -result);
        return false;
    }
    // Set only once the kernel has accepted the trigger, so the destructor does not turn off one
    // that was never set up.
    m_bInterruptTriggered = true;
    return true;
}

// Returns 0 or a negative errno; a transfer of fewer than four bytes counts as -EIO. The value is
// meaningful only on 0.
int CVfioDevice::ReadRegister(uint64_t offset, uint32_t* value)
{
    const ssize_t got = m_kernel->Pread(m_nDeviceFd, value, sizeof(*value), offset);
    if (got == static_cast<ssize_t>(sizeof(*value)))
        return 0;
    return got < 0 ? static_cast<int>(got) : -EIO;
}

int CVfioDevice::WriteRegister(uint64_t offset, uint32_t value)
{
    const ssize_t put = m_kernel->Pwrite(m_nDeviceFd, &value, sizeof(value), offset);
    if (put == static_cast<ssize_t>(sizeof(value)))
        return 0;
    return put < 0 ? static_cast<int>(put) : -EIO;
}

// Needed after each interrupt, or no further one arrives. If the line is still asserted, the
// kernel signals the eventfd again.
int CVfioDevice::UnmaskInterrupt()
{
    vfio_irq_set unmask{};
    unmask.argsz = sizeof(unmask);
    unmask.flags = VFIO_IRQ_SET_DATA_NONE | VFIO_IRQ_SET_ACTION_UNMASK;
    unmask.index = VFIO_PCI_INTX_IRQ_INDEX;
    unmask.start = 0;
    unmask.count = 1;
    return m_kernel->Ioctl(m_nDeviceFd, VFIO_DEVICE_SET_IRQS, &unmask);
}

// Lets the card both read and write the memory at the bus address iova. The kernel pins the pages,
// and addresses and size must be multiples of the IOMMU's page size. The memory must stay
// allocated until UnmapDma.
int CVfioDevice::MapDma(uint64_t iova, void* memory, uint64_t size)
{
    vfio_iommu_type1_dma_map map{};
    map.argsz = sizeof(map);
    map.flags = VFIO_DMA_MAP_FLAG_READ | VFIO_DMA_MAP_FLAG_WRITE;
    map.vaddr = reinterpret_cast<uintptr_t>(memory);
    map.iova = iova;
    map.size = size;
    const int result = m_kernel->Ioctl(m_nContainerFd, VFIO_IOMMU_MAP_DMA, &map);
    return result < 0 ? result : 0;
}

int CVfioDevice::UnmapDma(uint64_t iova, uint64_t size)
{
    vfio_iommu_type1_dma_unmap unmap{};
    unmap.argsz = sizeof(unmap);
    unmap.iova = iova;
    unmap.size = size;
    const int result = m_kernel->Ioctl(m_nContainerFd, VFIO_IOMMU_UNMAP_DMA, &unmap);
    if (result < 0)
        return result;
    // The kernel writes back how many bytes it unmapped, and the call succeeds even if that is
    // none. Asking for 0x10000 bytes where nothing is mapped gives a size of 0 and so -ENOENT.
    return unmap.size == size ? 0 : -ENOENT;
}

} // namespace vfio
