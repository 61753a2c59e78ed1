/*
 * Answers the ioctl, pread, pwrite and mmap calls on one function's device file, and carries the
 * card's interrupts and bus accesses the other way. A file offset splits into a region index and
 * an offset within that region; Access uses the index to choose between config space, a port
 * access of the card and plain memory. m_lock guards the claim, config space and container,
 * m_irqLock the line, mask and trigger, and no method here holds both at once. Removal and bus
 * mastering are atomics, so the access paths test them without a lock.
 */
#include "vfio/sim/simpcidevice.h"

#include <linux/pci_regs.h>
#include <linux/vfio.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

namespace vfio::sim {

namespace {

// Leaves 40 bits for the offset within a region: config space, region 7, begins at 0x70000000000.
constexpr int kRegionShift = 40;
constexpr uint64_t kRegionMask = (uint64_t(1) << kRegionShift) - 1;
constexpr size_t kPageSize = 4096;

// The argsz a caller must at least pass: up to the end of the last field needed here, so a longer
// structure with later fields is accepted too.
#define VFIO_MINSZ(type, field) (offsetof(type, field) + sizeof(type::field))

uint64_t RegionOffset(uint32_t index)
{
    // Widened before the shift, because shifting a 32-bit value by 40 is undefined.
    return uint64_t(index) << kRegionShift;
}

// The card's port ranges as I/O BARs, then its memory ranges, from BAR 0.
void BarsOf(const drv::CardConfiguration& config, SimBar (&bars)[6])
{
    // Both loops share this counter, so memory BARs follow the I/O BARs without a gap. Port
    // lengths 0x40, 0, 0x10 fill BAR 0 and BAR 1; ranges beyond the sixth BAR are dropped.
    int bar = 0;
    for (int r = 0; r < 6 && bar < 6; ++r) {
        if (config.portLength[r] != 0)
            bars[bar++] = {true, config.portStart[r], config.portLength[r]};
    }
    for (int r = 0; r < 6 && bar < 6; ++r) {
        if (config.memLength[r] != 0)
            bars[bar++] = {false, config.memStart[r], config.memLength[r]};
    }
}

// A function without a card takes its version values from a default CardConfiguration and has six
// empty BARs.
CSimConfigSpace ConfigSpaceOf(const SimPciFunction& function, const SimBar (&bars)[6])
{
    drv::CardConfiguration config;
    if (function.card)
        config = function.card->Configuration();
    return CSimConfigSpace(function.vendor, function.device, static_cast<uint8_t>(config.version1),
                           config.version2, bars);
}

} // namespace

// The config space is only a placeholder here, since the BARs it must report are worked out in the
// body.
CSimPciDevice::CSimPciDevice(SimPciFunction function)
    : m_function(std::move(function)), m_regions(6), m_config(CSimConfigSpace(0, 0, 0, 0, {}))
{
    SimBar bars[6] = {};
    if (m_function.card)
        BarsOf(m_function.card->Configuration(), bars);
    for (int bar = 0; bar < 6; ++bar) {
        CRegion& region = m_regions[bar];
        region.bar = bars[bar];
        if (!bars[bar].io && bars[bar].size != 0) {
            // Rounds up to whole pages, as mmap works in pages: 0x1001 bytes become 0x2000. If the
            // mapping fails the region keeps a null pointer, which Access and Mmap test for.
            const size_t bytes = (bars[bar].size + kPageSize - 1) / kPageSize * kPageSize;
            void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory != MAP_FAILED) {
                region.mapping = memory;
                region.mappingBytes = bytes;
            }
        }
    }
    m_config = ConfigSpaceOf(m_function, bars);
    // Comes last, so that the regions and config space exist before the card can call into this
    // object.
    if (m_function.card)
        m_function.card->AttachHost(this);
}

CSimPciDevice::~CSimPciDevice()
{
    // The card is shared and may outlive this object, so it has to lose its pointer to it here.
    if (m_function.card)
        m_function.card->AttachHost(nullptr);
    for (CRegion& region : m_regions) {
        if (region.mapping != nullptr)
            ::munmap(region.mapping, region.mappingBytes);
    }
}

std::string CSimPciDevice::ResourceText() const
{
    std::string text;
    char line[80];
    for (const CRegion& region : m_regions) {
        const SimBar& bar = region.bar;
        // An empty BAR still gets its line, because the position of a line is what tells the BAR
        // number.
        if (bar.size == 0) {
            std::snprintf(line, sizeof(line), "0x%016x 0x%016x 0x%016x\n", 0, 0, 0);
        } else {
            // The end is inclusive: start 0xE000 with size 0x40 ends at 0xE03F. The sum is taken
            // in 64 bits, so a BAR reaching the top of the 32-bit space does not wrap.
            const unsigned long long start = bar.start, end = uint64_t(bar.start) + bar.size - 1;
            std::snprintf(line, sizeof(line), "0x%016llx 0x%016llx 0x%016llx\n", start, end,
                          bar.io ? 0x101ull : 0x40200ull);
        }
        text += line;
    }
    return text;
}

bool CSimPciDevice::Claim()
{
    // Test and set happen under one lock, so of two simultaneous opens just one gets true.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bClaimed)
        return false;
    m_bClaimed = true;
    return true;
}

void CSimPciDevice::Release()
{
    {
        // The trigger goes before the claim is given up, so the next opener does not inherit it.
        // m_bLine is left alone because it is the card's state, not the file's: a line still up
        // signals as soon as a new trigger is set.
        std::lock_guard<std::mutex> irq(m_irqLock);
        m_trigger.reset();
        m_bMasked = false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_bClaimed = false;
    // vfio-pci disables the function when its file closes.
    m_config.SetCommand(0);
    // Cleared by hand, because SetCommand does not pass through Access, which otherwise keeps this
    // copy of the command bit current.
    m_bMastering = false;
}

void CSimPciDevice::SetContainer(std::shared_ptr<CSimContainer> container)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_container = std::move(container);
}

void CSimPciDevice::Remove(int error)
{
    // Stored before the card is detached, so accesses from other threads already fail meanwhile.
    // The error must be a positive errno, as zero means present. Memory handed out by Mmap stays
    // mapped until the destructor.
    m_nRemovedError = error;
    {
        std::lock_guard<std::mutex> irq(m_irqLock);
        m_trigger.reset();
    }
    if (m_function.card)
        m_function.card->AttachHost(nullptr);
}

bool CSimPciDevice::InterruptMasked() const
{
    std::lock_guard<std::mutex> irq(m_irqLock);
    return m_bMasked;
}

uint64_t CSimPciDevice::Unmasks() const
{
    std::lock_guard<std::mutex> irq(m_irqLock);
    return m_qwUnmasks;
}

// Returns 0 or a negative errno. The argument must point to the structure that belongs to the
// request; its argsz is checked before other fields are used.
int CSimPciDevice::Ioctl(unsigned long request, void* argument, const EventFdLookup& lookup)
{
    if (const int removed = m_nRemovedError.load(); removed != 0)
        return -removed;
    switch (request) {
    case VFIO_DEVICE_GET_INFO: {
        auto* info = static_cast<vfio_device_info*>(argument);
        if (info->argsz < VFIO_MINSZ(vfio_device_info, num_irqs))
            return -EINVAL;
        info->flags = VFIO_DEVICE_FLAGS_PCI | VFIO_DEVICE_FLAGS_RESET;
        info->num_regions = VFIO_PCI_NUM_REGIONS;
        info->num_irqs = VFIO_PCI_NUM_IRQS;
        return 0;
    }
    case VFIO_DEVICE_GET_REGION_INFO:
        return GetRegionInfo(argument);
    case VFIO_DEVICE_GET_IRQ_INFO:
        return GetIrqInfo(argument);
    case VFIO_DEVICE_SET_IRQS:
        return SetIrqs(argument, lookup);
    case VFIO_DEVICE_RESET:
        return 0;
    default:
        return -ENOTTY;
    }
}

int CSimPciDevice::GetRegionInfo(void* argument) const
{
    auto* info = static_cast<vfio_region_info*>(argument);
    if (info->argsz < VFIO_MINSZ(vfio_region_info, offset))
        return -EINVAL;
    if (info->index >= VFIO_PCI_NUM_REGIONS)
        return -EINVAL;
    info->flags = 0;
    info->size = 0;
    // Filled in for regions that do not exist as well; those are recognised by size 0 and no
    // flags.
    info->offset = RegionOffset(info->index);
    info->cap_offset = 0;
    if (info->index <= VFIO_PCI_BAR5_REGION_INDEX) {
        const SimBar& bar = m_regions[info->index].bar;
        info->size = bar.size;
        // I/O BARs are not offered for mapping, because each access has to become a ReadPort or
        // WritePort call.
        if (bar.size != 0)
            info->flags = VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE
                          | (bar.io ? 0 : VFIO_REGION_INFO_FLAG_MMAP);
    } else if (info->index == VFIO_PCI_CONFIG_REGION_INDEX) {
        info->size = CSimConfigSpace::kSize;
        info->flags = VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE;
    }
    return 0;
}

int CSimPciDevice::GetIrqInfo(void* argument) const
{
    auto* info = static_cast<vfio_irq_info*>(argument);
    if (info->argsz < VFIO_MINSZ(vfio_irq_info, count))
        return -EINVAL;
    if (info->index >= VFIO_PCI_NUM_IRQS)
        return -EINVAL;
    info->flags = VFIO_IRQ_INFO_EVENTFD;
    info->count = 0;
    // Interrupt types other than INTx report a count of 0. AUTOMASKED tells the user that a signal
    // leaves the line masked until it is unmasked, which is what TriggerLocked does.
    if (info->index == VFIO_PCI_INTX_IRQ_INDEX) {
        info->flags |= VFIO_IRQ_INFO_MASKABLE | VFIO_IRQ_INFO_AUTOMASKED;
        info->count = 1;
    } else if (info->index == VFIO_PCI_MSI_IRQ_INDEX) {
        info->flags |= VFIO_IRQ_INFO_NORESIZE;   // the card has no MSI capability
    }
    return 0;
}

int CSimPciDevice::SetIrqs(void* argument, const EventFdLookup& lookup)
{
    auto* set = static_cast<vfio_irq_set*>(argument);
    const size_t minsz = VFIO_MINSZ(vfio_irq_set, count);
    if (set->argsz < minsz || set->index >= VFIO_PCI_NUM_IRQS)
        return -EINVAL;
    const uint32_t dataType = set->flags & VFIO_IRQ_SET_DATA_TYPE_MASK;
    const uint32_t action = set->flags & VFIO_IRQ_SET_ACTION_TYPE_MASK;
    // A value with a single bit set has nothing in common with itself minus one. NONE together
    // with EVENTFD is 5, and 5 & 4 is 4, so the request is refused.
    const bool oneBit = [](uint32_t bits) { return bits != 0 && (bits & (bits - 1)) == 0; }(dataType)
                        && [](uint32_t bits) { return bits != 0 && (bits & (bits - 1)) == 0; }(action);
    if (!oneBit || (set->flags & ~(VFIO_IRQ_SET_DATA_TYPE_MASK | VFIO_IRQ_SET_ACTION_TYPE_MASK)) != 0)
        return -EINVAL;
    const uint32_t lines = set->index == VFIO_PCI_INTX_IRQ_INDEX ? 1 : 0;
    // Added in 64 bits, so a start of 0xFFFFFFFF with count 1 cannot wrap to 0. A TRIGGER with
    // count 0 passes for any index, since it is the request to switch interrupts off.
    if (set->start + uint64_t(set->count) > lines && !(set->count == 0 && action == VFIO_IRQ_SET_ACTION_TRIGGER))
        return -EINVAL;
    const size_t dataSize = dataType == VFIO_IRQ_SET_DATA_BOOL ? 1 : dataType == VFIO_IRQ_SET_DATA_EVENTFD ? 4 : 0;
    // The subtraction cannot wrap, as argsz was found to be at least minsz above.
    if (set->argsz - minsz < dataSize * set->count)
        return -EINVAL;
    if (lines == 0)
        return 0;   // MSI, MSI-X and the rest: nothing to set on this card

    // Held to the end, also while lookup runs, so lookup must not call back into a method that
    // takes this lock.
    std::lock_guard<std::mutex> irq(m_irqLock);
    bool on = true;
    if (dataType == VFIO_IRQ_SET_DATA_BOOL && set->count == 1)
        on = set->data[0] != 0;
    switch (action) {
    case VFIO_IRQ_SET_ACTION_MASK:
        if (dataType == VFIO_IRQ_SET_DATA_EVENTFD)
            return -EINVAL;
        if (set->count == 1 && on)
            m_bMasked = true;
        return 0;
    case VFIO_IRQ_SET_ACTION_UNMASK:
        if (dataType == VFIO_IRQ_SET_DATA_EVENTFD)
            return -EINVAL;   // unmasking by an eventfd is not offered
        // The mask has to be cleared before TriggerLocked, which does nothing on a masked line. If
        // the card still asserts its line, the user gets a new signal and the line is masked
        // again.
        if (set->count == 1 && on) {
            ++m_qwUnmasks;
            m_bMasked = false;
            TriggerLocked();
        }
        return 0;
    default:   // VFIO_IRQ_SET_ACTION_TRIGGER
        if (set->count == 0) {
            if (dataType != VFIO_IRQ_SET_DATA_NONE)
                return -EINVAL;
            m_trigger.reset();
            m_bMasked = false;
            return 0;
        }
        // Signals the eventfd directly, whatever the state of the line and the mask, and leaves
        // both as they are.
        if (dataType != VFIO_IRQ_SET_DATA_EVENTFD) {
            if (m_trigger && on)
                m_trigger->Add(1);   // a loopback signal
            return 0;
        }
        int32_t fd;
        std::memcpy(&fd, set->data, sizeof(fd));
        // A negative descriptor takes the trigger away, just as count 0 does.
        if (fd < 0) {
            m_trigger.reset();
            m_bMasked = false;
            return 0;
        }
        // An unknown descriptor fails before anything changes, so the earlier trigger stays in
        // force.
        std::shared_ptr<CSimEventFd> eventFd = lookup(fd);
        if (!eventFd)
            return -EBADF;
        m_trigger = std::move(eventFd);
        m_bMasked = false;
        // The line may have risen before there was a trigger; without this call that interrupt
        // would never be signalled.
        TriggerLocked();
        return 0;
    }
}

void CSimPciDevice::TriggerLocked()
{
    // Setting the mask first limits a steady line to one signal: assert gives one Add, a second
    // assert none, and an unmask with the line still up one more.
    if (m_bLine && !m_bMasked && m_trigger) {
        m_bMasked = true;
        m_trigger->Add(1);
    }
}

ssize_t CSimPciDevice::Pread(void* data, size_t length, uint64_t offset)
{
    return Access(data, length, offset, false);
}

ssize_t CSimPciDevice::Pwrite(const void* data, size_t length, uint64_t offset)
{
    // Dropping const is harmless, because Access only reads from the buffer when write is true.
    return Access(const_cast<void*>(data), length, offset, true);
}

ssize_t CSimPciDevice::Access(void* data, size_t length, uint64_t offset, bool write)
{
    if (const int removed = m_nRemovedError.load(); removed != 0)
        return -removed;
    // Offset 0x10000000004 gives region 1 and offset 4 within it.
    const uint64_t index = offset >> kRegionShift;
    const uint64_t within = offset & kRegionMask;
    if (index == VFIO_PCI_CONFIG_REGION_INDEX) {
        // Comparing length with what remains avoids the sum of offset and length, which could
        // wrap. An access ending exactly at the end of the space passes.
        if (within > CSimConfigSpace::kSize || length > CSimConfigSpace::kSize - within)
            return -EINVAL;
        std::lock_guard<std::mutex> lock(m_lock);
        if (write) {
            m_config.Write(static_cast<uint32_t>(within), data, static_cast<uint32_t>(length));
            // Taken anew after every config write, whichever register it touched, since the write
            // may have covered the command register.
            m_bMastering = (m_config.Command() & PCI_COMMAND_MASTER) != 0;
        } else {
            m_config.Read(static_cast<uint32_t>(within), data, static_cast<uint32_t>(length));
        }
        return static_cast<ssize_t>(length);
    }
    if (index > VFIO_PCI_BAR5_REGION_INDEX)
        return -EINVAL;
    CRegion& region = m_regions[index];
    if (region.bar.size == 0 || within > region.bar.size || length > region.bar.size - within)
        return -EINVAL;
    if (region.bar.io)
        return PortAccess(region, data, length, within, write);
    if (region.mapping == nullptr)
        return -ENOMEM;
    uint8_t* memory = static_cast<uint8_t*>(region.mapping) + within;
    if (write)
        std::memcpy(memory, data, length);
    else
        std::memcpy(data, memory, length);
    return static_cast<ssize_t>(length);
}

ssize_t CSimPciDevice::PortAccess(CRegion& region, void* data, size_t length, uint64_t within, bool write)
{
    // The controller's registers are 32 bits wide.
    if (length != sizeof(uint32_t) || within % sizeof(uint32_t) != 0)
        return -EINVAL;
    // With a BAR at 0xE400, offset 4 reaches port 0xE404. No lock is held during the card's call,
    // so the card may raise its line or access the bus from inside it.
    const uint32_t port = region.bar.start + static_cast<uint32_t>(within);
    uint32_t value = 0;
    if (write) {
        std::memcpy(&value, data, sizeof(value));
        m_function.card->WritePort(port, value);
    } else {
        value = m_function.card->ReadPort(port);
        std::memcpy(data, &value, sizeof(value));
    }
    // A card that left the bus during the access answered nothing.
    if (const int removed = m_nRemovedError.load(); removed != 0)
        return -removed;
    return static_cast<ssize_t>(length);
}

// Gives out the region's own memory, which stays this object's property. Errors go to *error as
// positive numbers, unlike the negative returns elsewhere, and *error is untouched on success.
void* CSimPciDevice::Mmap(size_t length, uint64_t offset, int* error)
{
    const uint64_t index = offset >> kRegionShift;
    const uint64_t within = offset & kRegionMask;
    if (m_nRemovedError.load() != 0) {
        *error = ENODEV;
        return nullptr;
    }
    if (index > VFIO_PCI_BAR5_REGION_INDEX || m_regions[index].mapping == nullptr || within != 0
        || length > m_regions[index].mappingBytes) {
        *error = EINVAL;
        return nullptr;
    }
    return m_regions[index].mapping;
}

std::shared_ptr<CSimContainer> CSimPciDevice::MasteringContainer()
{
    if (!m_bMastering.load() || m_nRemovedError.load() != 0)
        return nullptr;
    // The caller gets its own reference, so the container lives through the access even if
    // SetContainer replaces it, and the lock is not held meanwhile.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_container;
}

void CSimPciDevice::SetInterruptLine(bool asserted)
{
    std::lock_guard<std::mutex> irq(m_irqLock);
    // Lowering the line neither signals nor unmasks; a masked line stays masked until the user
    // unmasks it or sets the trigger anew.
    m_bLine = asserted;
    if (asserted)
        TriggerLocked();
}

bool CSimPciDevice::BusRead(uint32_t busAddress, void* data, uint32_t length)
{
    const std::shared_ptr<CSimContainer> container = MasteringContainer();
    return container && container->BusRead(busAddress, data, length);
}

bool CSimPciDevice::BusWrite(uint32_t busAddress, const void* data, uint32_t length)
{
    const std::shared_ptr<CSimContainer> container = MasteringContainer();
    return container && container->BusWrite(busAddress, data, length);
}

bool CSimPciDevice::BusWriteGather(uint32_t busAddress, const drv::BusPiece* pieces, size_t count)
{
    const std::shared_ptr<CSimContainer> container = MasteringContainer();
    return container && container->BusWriteGather(busAddress, pieces, count);
}

bool CSimPciDevice::BusReadScatter(uint32_t busAddress, const drv::BusBuffer* pieces, size_t count)
{
    const std::shared_ptr<CSimContainer> container = MasteringContainer();
    return container && container->BusReadScatter(busAddress, pieces, count);
}

bool CSimPciDevice::BusRangeMapped(uint32_t busAddress, uint32_t length)
{
    // With bus mastering off the answer is false even for an address that the IOMMU has mapped.
    const std::shared_ptr<CSimContainer> container = MasteringContainer();
    return container && container->BusRangeMapped(busAddress, length);
}

} // namespace vfio::sim
