// The simulated VFIO kernel as a user-space driver meets it through the
// seam: the order of container, group and device, the checks of argsz and
// fields with the kernel's error numbers, the IOMMU information's capability
// chain, INTx masking, and the IOMMU table that the card's bus accesses go
// through.
#include "vfio/pcifunction.h"
#include "vfio/sim/simkernel.h"
#include "vfio/tests/linecard.h"

#include <gtest/gtest.h>
#include <linux/vfio.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>

namespace vfiotest {
namespace {

using vfio::sim::CSimKernel;
using vfio::sim::kSimCardAddress;
using vfio::sim::kSimCardGroup;

// The page size that these mappings are aligned to and counted in: 0x1E001000 below is one page
// past 0x1E000000.
constexpr uint64_t kPage = 4096;

// Page-aligned host memory for DMA mappings.
class CPages {
public:
    explicit CPages(size_t pages) : m_bytes(pages * kPage)
    {
        // An anonymous private mapping starts zeroed and on a page boundary, which the heap would
        // not promise; a DMA mapping needs that alignment of its host address.
        m_memory = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    ~CPages() { ::munmap(m_memory, m_bytes); }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(m_memory); }
    uint64_t Address() const { return reinterpret_cast<uintptr_t>(m_memory); }

private:
    size_t m_bytes;
    void* m_memory;
};

class SimKernelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_card = std::make_shared<CLineCard>(SimulatedCardConfiguration());
        // The test keeps its own reference to the card that the kernel holds, so it can raise the
        // line and make bus accesses from the card's side while the kernel serves the descriptors.
        m_kernel = std::make_unique<CSimKernel>(vfio::sim::MachineWithCard(m_card));
    }

    // Container, group, type 1 v2 IOMMU, device: the user-space driver's order.
    void OpenAll()
    {
        // A failed ASSERT ends this helper alone, not the test that called it; a descriptor not
        // reached stays at -1.
        m_container = m_kernel->Open("/dev/vfio/vfio");
        ASSERT_GE(m_container, 0);
        m_group = m_kernel->Open(vfio::GroupNodePath(kSimCardGroup));
        ASSERT_GE(m_group, 0);
        ASSERT_EQ(m_kernel->Ioctl(m_group, VFIO_GROUP_SET_CONTAINER, &m_container), 0);
        // The IOMMU type travels as the argument itself, hence IoctlValue, whereas
        // VFIO_GROUP_SET_CONTAINER above reads the container's descriptor through a pointer.
        ASSERT_EQ(m_kernel->IoctlValue(m_container, VFIO_SET_IOMMU, VFIO_TYPE1v2_IOMMU), 0);
        m_device = m_kernel->Ioctl(m_group, VFIO_GROUP_GET_DEVICE_FD, const_cast<char*>(kSimCardAddress));
        ASSERT_GE(m_device, 0);
    }

    // Returns the kernel's answer unchanged, 0 or a negative error number, so that the refusal
    // cases can use it too. Both directions are allowed, since the tests make the card read as
    // well as write.
    int Map(uint64_t iova, uint64_t vaddr, uint64_t size)
    {
        vfio_iommu_type1_dma_map map{};
        map.argsz = sizeof(map);
        map.flags = VFIO_DMA_MAP_FLAG_READ | VFIO_DMA_MAP_FLAG_WRITE;
        map.vaddr = vaddr;
        map.iova = iova;
        map.size = size;
        return m_kernel->Ioctl(m_container, VFIO_IOMMU_MAP_DMA, &map);
    }

    // INTx on an eventfd; returns the eventfd.
    int Trigger()
    {
        const int eventFd = m_kernel->EventFd();
        // vfio_irq_set ends in a data array of no fixed length, so the record is a byte buffer
        // with four more bytes for one descriptor, aligned for the cast below.
        alignas(vfio_irq_set) uint8_t record[sizeof(vfio_irq_set) + sizeof(int32_t)] = {};
        auto* set = reinterpret_cast<vfio_irq_set*>(record);
        // argsz counts the descriptor as well: 20 bytes of header and 4 of data make 24. The
        // header's size alone is refused with EINVAL, as a case below shows.
        set->argsz = sizeof(record);
        set->flags = VFIO_IRQ_SET_DATA_EVENTFD | VFIO_IRQ_SET_ACTION_TRIGGER;
        set->index = VFIO_PCI_INTX_IRQ_INDEX;
        set->count = 1;
        std::memcpy(set->data, &eventFd, sizeof(eventFd));
        // EXPECT and not ASSERT, because a fatal assertion can stand only in a function that
        // returns void.
        EXPECT_EQ(m_kernel->Ioctl(m_device, VFIO_DEVICE_SET_IRQS, set), 0);
        return eventFd;
    }

    // DATA_NONE carries no payload, so the bare header is the whole record. If the line is still
    // asserted, the kernel signals the eventfd again before this returns.
    int Unmask()
    {
        vfio_irq_set set{};
        set.argsz = sizeof(set);
        set.flags = VFIO_IRQ_SET_DATA_NONE | VFIO_IRQ_SET_ACTION_UNMASK;
        set.index = VFIO_PCI_INTX_IRQ_INDEX;
        set.count = 1;
        return m_kernel->Ioctl(m_device, VFIO_DEVICE_SET_IRQS, &set);
    }

    // Reading an eventfd takes its count and sets it back to zero, so a call gives the signals
    // since the one before. A failed read, as when nothing is pending, counts as 0.
    uint64_t Count(int eventFd)
    {
        uint64_t count = 0;
        return m_kernel->ReadEventFd(eventFd, &count) == 0 ? count : 0;
    }

    void EnableBusMaster()
    {
        // Bits 0, 1 and 2 of the PCI command register: I/O space, memory space and bus master.
        // Without bit 2 the card's bus accesses fail before they reach the IOMMU.
        const uint16_t command = 0x0007;
        // A device descriptor's file offset holds the region index from bit 40 up and the offset
        // within the region below it. The configuration space is region 7, so its command register
        // at 4 is 0x70000000004. The cast comes first because the shift would overflow 32 bits.
        ASSERT_EQ(m_kernel->Pwrite(m_device, &command, 2, uint64_t(VFIO_PCI_CONFIG_REGION_INDEX) << 40 | 4), 2);
    }

    std::shared_ptr<CLineCard> m_card;
    std::unique_ptr<CSimKernel> m_kernel;
    int m_container = -1;
    int m_group = -1;
    int m_device = -1;
};

// Tries the next step too early at several points before taking the step that allows it, so the
// order of the calls is itself what is tested. Moving a line changes which refusal it meets.
TEST_F(SimKernelTest, DeviceOpensOnlyInTheKernelsOrderAndEveryDescriptorCloses)
{
    m_container = m_kernel->Open("/dev/vfio/vfio");
    ASSERT_GE(m_container, 0);
    EXPECT_EQ(m_kernel->Ioctl(m_container, VFIO_GET_API_VERSION, nullptr), VFIO_API_VERSION);
    EXPECT_EQ(m_kernel->IoctlValue(m_container, VFIO_CHECK_EXTENSION, VFIO_TYPE1v2_IOMMU), 1);
    EXPECT_EQ(m_kernel->IoctlValue(m_container, VFIO_CHECK_EXTENSION, VFIO_NOIOMMU_IOMMU), 0);
    EXPECT_EQ(m_kernel->IoctlValue(m_container, VFIO_SET_IOMMU, VFIO_TYPE1v2_IOMMU), -EINVAL) << "no group yet";

    m_group = m_kernel->Open(vfio::GroupNodePath(kSimCardGroup));
    ASSERT_GE(m_group, 0);
    EXPECT_EQ(m_kernel->Open(vfio::GroupNodePath(kSimCardGroup)), -EBUSY) << "a group opens once";
    EXPECT_EQ(m_kernel->Open(vfio::GroupNodePath(kSimCardGroup + 1)), -ENOENT);
    EXPECT_EQ(m_kernel->Ioctl(m_group, VFIO_GROUP_GET_DEVICE_FD, const_cast<char*>(kSimCardAddress)), -EINVAL)
        << "no container yet";
    // An open descriptor of the wrong kind: the group answers EINVAL for it, not the EBADF that a
    // closed descriptor gives.
    const int notAContainer = m_kernel->EventFd();
    EXPECT_EQ(m_kernel->Ioctl(m_group, VFIO_GROUP_SET_CONTAINER, const_cast<int*>(&notAContainer)), -EINVAL);
    ASSERT_EQ(m_kernel->Ioctl(m_group, VFIO_GROUP_SET_CONTAINER, &m_container), 0);
    EXPECT_EQ(m_kernel->Ioctl(m_group, VFIO_GROUP_GET_DEVICE_FD, const_cast<char*>(kSimCardAddress)), -EINVAL)
        << "no IOMMU yet";
    ASSERT_EQ(m_kernel->IoctlValue(m_container, VFIO_SET_IOMMU, VFIO_TYPE1v2_IOMMU), 0);
    // The same slot with another function number. Group, container and IOMMU are ready by now, so
    // the missing function is the one reason left for the refusal.
    EXPECT_EQ(m_kernel->Ioctl(m_group, VFIO_GROUP_GET_DEVICE_FD, const_cast<char*>("0000:03:00.1")), -ENODEV);
    m_device = m_kernel->Ioctl(m_group, VFIO_GROUP_GET_DEVICE_FD, const_cast<char*>(kSimCardAddress));
    ASSERT_GE(m_device, 0);
    EXPECT_EQ(m_kernel->Ioctl(m_group, VFIO_GROUP_UNSET_CONTAINER, nullptr), -EBUSY) << "a device is open";

    // The device goes first, then the group and the container, the reverse of how they were
    // opened; the eventfd counts as an open file too and must be closed for the count to reach 0.
    for (int fd : {m_device, m_group, m_container, notAContainer})
        EXPECT_EQ(m_kernel->Close(fd), 0);
    EXPECT_EQ(m_kernel->OpenFiles(), 0u);
    EXPECT_EQ(m_kernel->Close(m_device), -EBADF);
}

// Declared ahead because RefusalCase names the fixture in its request, while the fixture takes
// RefusalCase as its parameter type.
class SimKernelRefusal;

// One request that the kernel refuses, and the error number it gives.
struct RefusalCase {
    const char* name;
    // Runs after OpenAll and returns the kernel's negative answer; error below holds the positive
    // number, and the test negates it before comparing.
    std::function<int(SimKernelRefusal& test)> request;
    int error;
};

// The requests are lambdas outside the class, which cannot reach the fixture's protected members.
// The using declaration and the accessors open up what they need.
class SimKernelRefusal : public SimKernelTest, public ::testing::WithParamInterface<RefusalCase> {
public:
    using SimKernelTest::Map;
    int Container() const { return m_container; }
    int Group() const { return m_group; }
    int Device() const { return m_device; }
    CSimKernel& Kernel() { return *m_kernel; }
};

// Every case starts with container, group and device open and the IOMMU set, so a refusal comes
// from the request itself and not from a step left out.
TEST_P(SimKernelRefusal, FailsWithTheKernelsErrorNumber)
{
    OpenAll();
    EXPECT_EQ(GetParam().request(*this), -GetParam().error);
}

// Says that the caller's record is 4 bytes long, too short for the fields to be returned. The
// buffer really has 64, room for the full record of the requests below, so an answer written in
// spite of argsz would stay inside it.
int ShortArgsz(SimKernelRefusal& t, int fd, unsigned long request)
{
    uint8_t record[64] = {};
    const uint32_t argsz = 4;   // the argsz field alone
    std::memcpy(record, &argsz, sizeof(argsz));
    return t.Kernel().Ioctl(fd, request, record);
}

// argsz is a parameter of its own: the buffer has room for one descriptor whatever argsz says, so
// a case can claim less than is there and test that check alone.
int SetIrqs(SimKernelRefusal& t, uint32_t flags, uint32_t index, uint32_t count, uint32_t argsz, int32_t fd = -1)
{
    alignas(vfio_irq_set) uint8_t record[sizeof(vfio_irq_set) + sizeof(int32_t)] = {};
    auto* set = reinterpret_cast<vfio_irq_set*>(record);
    set->argsz = argsz;
    set->flags = flags;
    set->index = index;
    set->count = count;
    std::memcpy(set->data, &fd, sizeof(fd));
    return t.Kernel().Ioctl(t.Device(), VFIO_DEVICE_SET_IRQS, set);
}

// The PCI regions are numbered 0 to 8 (six BARs, the ROM, the configuration space and VGA), so 9
// is the first index past the end.
int RegionInfo(SimKernelRefusal& t, uint32_t index)
{
    vfio_region_info info{};
    info.argsz = sizeof(info);
    info.index = index;
    return t.Kernel().Ioctl(t.Device(), VFIO_DEVICE_GET_REGION_INFO, &info);
}

constexpr uint32_t kTrigger = VFIO_IRQ_SET_DATA_EVENTFD | VFIO_IRQ_SET_ACTION_TRIGGER;
constexpr uint32_t kIrqRecord = sizeof(vfio_irq_set) + sizeof(int32_t);

INSTANTIATE_TEST_SUITE_P(
    Requests, SimKernelRefusal,
    ::testing::Values(
        RefusalCase{"DeviceInfoWithShortArgsz",
                    [](SimKernelRefusal& t) { return ShortArgsz(t, t.Device(), VFIO_DEVICE_GET_INFO); }, EINVAL},
        RefusalCase{"RegionInfoWithShortArgsz",
                    [](SimKernelRefusal& t) { return ShortArgsz(t, t.Device(), VFIO_DEVICE_GET_REGION_INFO); },
                    EINVAL},
        RefusalCase{"RegionInfoPastTheLastRegion", [](SimKernelRefusal& t) { return RegionInfo(t, 9); }, EINVAL},
        RefusalCase{"GroupStatusWithShortArgsz",
                    [](SimKernelRefusal& t) { return ShortArgsz(t, t.Group(), VFIO_GROUP_GET_STATUS); }, EINVAL},
        RefusalCase{"IommuInfoWithShortArgsz",
                    [](SimKernelRefusal& t) { return ShortArgsz(t, t.Container(), VFIO_IOMMU_GET_INFO); }, EINVAL},
        RefusalCase{"IrqInfoPastTheLastIndex",
                    [](SimKernelRefusal& t) {
                        vfio_irq_info info{};
                        info.argsz = sizeof(info);
                        // The number of interrupt indexes is one more than the last valid index,
                        // so this is the smallest value that must fail.
                        info.index = VFIO_PCI_NUM_IRQS;
                        return t.Kernel().Ioctl(t.Device(), VFIO_DEVICE_GET_IRQ_INFO, &info);
                    },
                    EINVAL},
        RefusalCase{"SetIrqsWithTwoActions",
                    [](SimKernelRefusal& t) {
                        // A request names one action. Masking and unmasking together contradict
                        // each other, though the index, count and argsz here are valid.
                        return SetIrqs(t, VFIO_IRQ_SET_DATA_NONE | VFIO_IRQ_SET_ACTION_MASK | VFIO_IRQ_SET_ACTION_UNMASK,
                                       VFIO_PCI_INTX_IRQ_INDEX, 1, sizeof(vfio_irq_set));
                    },
                    EINVAL},
        RefusalCase{"SetIrqsWithoutRoomForTheEventfd",
                    [](SimKernelRefusal& t) {
                        // One eventfd needs 24 bytes and argsz says 20, the header alone.
                        return SetIrqs(t, kTrigger, VFIO_PCI_INTX_IRQ_INDEX, 1, sizeof(vfio_irq_set));
                    },
                    EINVAL},
        RefusalCase{"SetIrqsForASecondIntxLine",
                    [](SimKernelRefusal& t) { return SetIrqs(t, kTrigger, VFIO_PCI_INTX_IRQ_INDEX, 2, kIrqRecord); },
                    EINVAL},
        RefusalCase{"SetIrqsWithADescriptorThatIsNoEventfd",
                    [](SimKernelRefusal& t) {
                        // The container is an open descriptor, but no eventfd; the answer is EBADF
                        // here, where the group gives EINVAL for a descriptor that is no
                        // container.
                        return SetIrqs(t, kTrigger, VFIO_PCI_INTX_IRQ_INDEX, 1, kIrqRecord, t.Container());
                    },
                    EBADF},
        RefusalCase{"MapAtAnUnalignedAddress",
                    [](SimKernelRefusal& t) {
                        // Static, so that the pages outlast this lambda: the kernel may keep a
                        // mapping of them until the fixture is gone. The same holds for the cases
                        // below.
                        static CPages pages(1);
                        // 0x800 is half a page. Host address and size are aligned, so the bus
                        // address alone is at fault.
                        return t.Map(0x1E000800, pages.Address(), kPage);
                    },
                    EINVAL},
        RefusalCase{"MapOfNoBytes",
                    [](SimKernelRefusal& t) {
                        static CPages pages(1);
                        return t.Map(0x1E000000, pages.Address(), 0);
                    },
                    EINVAL},
        RefusalCase{"MapInTheInterruptWindow",
                    [](SimKernelRefusal& t) {
                        static CPages pages(1);
                        // 0xFEE00000 lies in the gap between the two valid ranges that the IOMMU
                        // information reports, 0 to 0xFEDFFFFF and from 0xFEF00000.
                        return t.Map(0xFEE00000, pages.Address(), kPage);
                    },
                    EINVAL},
        RefusalCase{"MapOverAnotherMapping",
                    [](SimKernelRefusal& t) {
                        static CPages pages(2);
                        // Covers 0x1E000000 to 0x1E001FFF. The second request starts at
                        // 0x1E001000, on its second page, and overlaps it even though the host
                        // address is the same.
                        EXPECT_EQ(t.Map(0x1E000000, pages.Address(), 2 * kPage), 0);
                        return t.Map(0x1E001000, pages.Address(), kPage);
                    },
                    EEXIST},
        RefusalCase{"UnmapThatCutsAMappingInTwo",
                    [](SimKernelRefusal& t) {
                        static CPages pages(2);
                        EXPECT_EQ(t.Map(0x1E000000, pages.Address(), 2 * kPage), 0);
                        vfio_iommu_type1_dma_unmap unmap{};
                        unmap.argsz = sizeof(unmap);
                        unmap.iova = 0x1E000000;
                        // One page of a mapping of two. A type 1 v2 IOMMU removes mappings whole,
                        // so a range that ends inside one is refused.
                        unmap.size = kPage;
                        return t.Kernel().Ioctl(t.Container(), VFIO_IOMMU_UNMAP_DMA, &unmap);
                    },
                    EINVAL},
        RefusalCase{"RequestADeviceDoesNotKnow",
                    [](SimKernelRefusal& t) { return t.Kernel().Ioctl(t.Device(), VFIO_IOMMU_MAP_DMA, nullptr); },
                    ENOTTY},
        RefusalCase{"RegisterReadOfTwoBytes",
                    [](SimKernelRefusal& t) {
                        // Offset 0 is the start of region 0, the card's I/O ports, whose registers
                        // are taken four bytes at a time.
                        uint16_t half = 0;
                        return static_cast<int>(t.Kernel().Pread(t.Device(), &half, sizeof(half), 0));
                    },
                    EINVAL},
        RefusalCase{"ReadPastTheConfigurationSpace",
                    [](SimKernelRefusal& t) {
                        // The read starts inside the 256 bytes of the configuration space but
                        // would end at 254 + 4 = 258. It is refused with an error, not shortened
                        // to the two bytes that exist.
                        uint32_t word = 0;
                        return static_cast<int>(t.Kernel().Pread(
                            t.Device(), &word, sizeof(word), uint64_t(VFIO_PCI_CONFIG_REGION_INDEX) << 40 | 254));
                    },
                    EINVAL}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Asks twice, as a driver must: the first call learns the size needed, the second passes a buffer
// of that size and gets the capability chain behind the fixed fields.
TEST_F(SimKernelTest, IommuInformationRaisesArgszAndThenGivesTheValidRanges)
{
    OpenAll();
    // Room for the fixed fields alone. The call still succeeds: the flag says that capabilities
    // exist, and argsz comes back raised to the size of the whole answer.
    vfio_iommu_type1_info bare{};
    bare.argsz = sizeof(bare);
    ASSERT_EQ(m_kernel->Ioctl(m_container, VFIO_IOMMU_GET_INFO, &bare), 0);
    EXPECT_NE(bare.flags & VFIO_IOMMU_INFO_CAPS, 0u);
    EXPECT_EQ(bare.cap_offset, 0u) << "no room for the chain: none given";
    ASSERT_GT(bare.argsz, sizeof(bare));

    std::vector<uint8_t> buffer(bare.argsz);
    auto* info = reinterpret_cast<vfio_iommu_type1_info*>(buffer.data());
    info->argsz = bare.argsz;
    ASSERT_EQ(m_kernel->Ioctl(m_container, VFIO_IOMMU_GET_INFO, info), 0);
    ASSERT_GE(info->cap_offset, sizeof(vfio_iommu_type1_info));
    // cap_offset counts bytes from the start of the record, so the capability is copied out and
    // not read through a cast pointer, which would rest on its alignment.
    vfio_iommu_type1_info_cap_iova_range cap;
    std::memcpy(&cap, buffer.data() + info->cap_offset, sizeof(cap));
    EXPECT_EQ(cap.header.id, VFIO_IOMMU_TYPE1_INFO_CAP_IOVA_RANGE);
    // A next offset of 0 ends the chain, so this is its one capability.
    EXPECT_EQ(cap.header.next, 0u);
    ASSERT_EQ(cap.nr_iovas, 2u);
    vfio_iova_range ranges[2];
    // The ranges follow the capability's fixed part directly, as many as nr_iovas says; that count
    // is asserted first because the array here holds two.
    std::memcpy(ranges, buffer.data() + info->cap_offset + sizeof(cap), sizeof(ranges));
    EXPECT_EQ(ranges[0].start, 0u);
    // Range ends are inclusive, so the gap up to the next start is 0xFEE00000 to 0xFEEFFFFF, the
    // window for interrupt messages.
    EXPECT_EQ(ranges[0].end, 0xFEDFFFFFu);
    EXPECT_EQ(ranges[1].start, 0xFEF00000u);
}

// The count is read after every step, which also empties it, so each expectation covers the
// signals of its own step.
TEST_F(SimKernelTest, IntxMasksOnEachInterruptAndSignalsAgainOnUnmaskWhileAsserted)
{
    OpenAll();
    const int eventFd = Trigger();
    m_card->SetLine(true);
    EXPECT_EQ(Count(eventFd), 1u);
    EXPECT_TRUE(m_kernel->InterruptMasked(kSimCardAddress));
    m_card->SetLine(true);
    EXPECT_EQ(Count(eventFd), 0u) << "masked: no second signal";

    ASSERT_EQ(Unmask(), 0);
    EXPECT_EQ(Count(eventFd), 1u) << "still asserted: signalled again within the unmask";
    // The line drops before the unmask, as when a driver has served the card. Nothing is asserted
    // then, so the unmask gives no signal and the interrupt stays unmasked.
    m_card->SetLine(false);
    ASSERT_EQ(Unmask(), 0);
    EXPECT_EQ(Count(eventFd), 0u);
    EXPECT_FALSE(m_kernel->InterruptMasked(kSimCardAddress));
    m_card->SetLine(true);
    EXPECT_EQ(Count(eventFd), 1u);
    // Counts the two calls of Unmask so far; the signal given within the first one adds nothing.
    EXPECT_EQ(m_kernel->InterruptUnmasks(kSimCardAddress), 2u);

    // Poll sees the count, and times out without one.
    m_card->SetLine(false);
    // The line went up above and left the interrupt masked. It must be low before this unmask, or
    // a new signal would make the eventfd readable for the poll that expects a time-out.
    ASSERT_EQ(Unmask(), 0);
    bool readable = true;
    // Starts from true so that the poll has to clear it. A time-out returns 0, otherwise the
    // number of readable descriptors.
    EXPECT_EQ(m_kernel->Poll(&eventFd, 1, 0, &readable), 0);
    EXPECT_FALSE(readable);
    m_card->SetLine(true);
    EXPECT_EQ(m_kernel->Poll(&eventFd, 1, 1000, &readable), 1);
    EXPECT_TRUE(readable);
}

TEST_F(SimKernelTest, CardReachesHostMemoryOnlyThroughTheIommuAndEachMissIsCounted)
{
    OpenAll();
    CPages pages(1);
    const uint32_t word = 0xCAFEF00D;
    // Refused before the IOMMU looks at it and so not counted as a fault: the next miss brings the
    // count to 1, not 2.
    EXPECT_FALSE(m_card->BusWrite(0x1E000000, &word, sizeof(word))) << "bus mastering is off";
    EnableBusMaster();
    EXPECT_FALSE(m_card->BusWrite(0x1E000000, &word, sizeof(word))) << "nothing mapped";
    EXPECT_EQ(m_kernel->IommuFaults(), 1u);

    ASSERT_EQ(Map(0x1E000000, pages.Address(), kPage), 0);
    EXPECT_EQ(m_kernel->DmaMappings(), 1u);
    // Bus address 0x1E000010 is 0x10 into the mapping, so the word lands at that offset in the
    // host pages.
    EXPECT_TRUE(m_card->BusWrite(0x1E000010, &word, sizeof(word)));
    EXPECT_EQ(std::memcmp(pages.Bytes() + 0x10, &word, sizeof(word)), 0);
    uint32_t back = 0;
    EXPECT_TRUE(m_card->BusRead(0x1E000010, &back, sizeof(back)));
    EXPECT_EQ(back, word);
    // Four bytes from 0x1E000FFE end at 0x1E001001, two past the last mapped byte. The access
    // fails as a whole and counts as one fault.
    EXPECT_FALSE(m_card->BusRead(0x1E000FFE, &back, sizeof(back))) << "runs past the mapping";
    EXPECT_EQ(m_kernel->IommuFaults(), 2u);

    vfio_iommu_type1_dma_unmap unmap{};
    unmap.argsz = sizeof(unmap);
    unmap.iova = 0x1E000000;
    // The range may be larger than what is mapped in it, as long as it cuts no mapping. The kernel
    // writes back the bytes it really removed, here 0x1000 of 0x100000.
    unmap.size = 0x100000;
    ASSERT_EQ(m_kernel->Ioctl(m_container, VFIO_IOMMU_UNMAP_DMA, &unmap), 0);
    EXPECT_EQ(unmap.size, kPage) << "the bytes unmapped";
    EXPECT_FALSE(m_card->BusWrite(0x1E000010, &word, sizeof(word)));
    EXPECT_EQ(m_kernel->IommuFaults(), 3u);
    EXPECT_EQ(m_kernel->DmaMappings(), 0u);
}

TEST_F(SimKernelTest, RegionsAreTheCardsRangesAndReachItsPorts)
{
    OpenAll();
    const drv::CardConfiguration config = SimulatedCardConfiguration();
    vfio_region_info bar0{};
    bar0.argsz = sizeof(bar0);
    bar0.index = VFIO_PCI_BAR0_REGION_INDEX;
    ASSERT_EQ(m_kernel->Ioctl(m_device, VFIO_DEVICE_GET_REGION_INFO, &bar0), 0);
    EXPECT_EQ(bar0.size, config.portLength[0]);
    EXPECT_EQ(bar0.flags & VFIO_REGION_INFO_FLAG_MMAP, 0u) << "an I/O BAR is not mappable";

    const uint32_t value = 0x12345678;
    // The offset within the region becomes a port address: 0x0C into BAR 0 reaches the card at its
    // first port address plus 0x0C.
    ASSERT_EQ(m_kernel->Pwrite(m_device, &value, 4, bar0.offset + 0x0C), 4);
    EXPECT_EQ(m_card->Port(config.portStart[0] + 0x0C), value);

    uint32_t bar = 0;
    // Start of the configuration space within the device's file; BAR 0 is the register at 0x10.
    const uint64_t config0 = uint64_t(VFIO_PCI_CONFIG_REGION_INDEX) << 40;
    ASSERT_EQ(m_kernel->Pread(m_device, &bar, 4, config0 + 0x10), 4);
    EXPECT_EQ(bar, config.portStart[0] | 1u) << "an I/O BAR at the card's port address";
    // BAR sizing: all ones read back as the size mask.
    const uint32_t ones = 0xFFFFFFFF;
    ASSERT_EQ(m_kernel->Pwrite(m_device, &ones, 4, config0 + 0x10), 4);
    ASSERT_EQ(m_kernel->Pread(m_device, &bar, 4, config0 + 0x10), 4);
    // Bit 0 stays set because it marks an I/O BAR. For a length of 0x40 the value is ~0x3F | 1 =
    // 0xFFFFFFC1. This works for lengths that are powers of two.
    EXPECT_EQ(bar, ~(config.portLength[0] - 1) | 1u);
    uint16_t vendor = 0;
    const uint16_t bogus = 0x1234;
    // The write reports its two bytes as taken, although the id keeps its value; a driver sees no
    // error from it.
    ASSERT_EQ(m_kernel->Pwrite(m_device, &bogus, 2, config0), 2);
    ASSERT_EQ(m_kernel->Pread(m_device, &vendor, 2, config0), 2);
    EXPECT_EQ(vendor, vfio::sim::kSimVendorId) << "the ids are read-only";
}

TEST_F(SimKernelTest, SysfsAndTheDeviceNodesShowTheMachine)
{
    std::string text;
    const std::string folder = std::string(vfio::kPciDevicesPath) + "/" + kSimCardAddress;
    ASSERT_EQ(m_kernel->ReadText(folder + "/vendor", &text), 0);
    // The text is as sysfs gives it, with the line end, which a reader has to strip or allow for.
    EXPECT_EQ(text, "0x10e8\n");
    ASSERT_EQ(m_kernel->ReadLink(folder + "/driver", &text), 0);
    // The link gives a path, and the driver's name is its last part. With no slash in it, rfind
    // gives npos, and npos + 1 is 0, so the whole text is compared.
    EXPECT_EQ(text.substr(text.rfind('/') + 1), "vfio-pci");
    ASSERT_EQ(m_kernel->ReadLink(folder + "/iommu_group", &text), 0);
    EXPECT_EQ(text.substr(text.rfind('/') + 1), std::to_string(kSimCardGroup));

    vfio::PciFunction function;
    ASSERT_EQ(vfio::ReadPciFunction(*m_kernel, kSimCardAddress, &function), 0);
    const drv::CardConfiguration config = SimulatedCardConfiguration();
    EXPECT_TRUE(function.bars[0].io);
    EXPECT_EQ(function.bars[0].start, config.portStart[0]);
    EXPECT_EQ(function.bars[0].size, config.portLength[0]);
    // The card's first memory range is BAR 3, not the BAR after its ports; bars is indexed by BAR
    // number, the configuration's arrays by range.
    EXPECT_FALSE(function.bars[3].io);
    EXPECT_EQ(function.bars[3].start, config.memStart[0]);
    EXPECT_EQ(vfio::ReadPciFunction(*m_kernel, "0000:04:00.0", &function), -ENOENT);

    EXPECT_EQ(m_kernel->Access("/dev/vfio/vfio", F_OK), 0);
    EXPECT_EQ(m_kernel->Access(vfio::GroupNodePath(kSimCardGroup), R_OK | W_OK), 0);
    vfio::sim::SimMachine locked = vfio::sim::MachineWithCard(m_card);
    locked.groupsWithoutPermission.insert(kSimCardGroup);
    // CLineCard keeps a single host pointer, so the first kernel is let go before a second one is
    // made around the same card.
    m_kernel.reset();
    CSimKernel kernel(locked);
    // F_OK asks whether the node exists and succeeds without permission, so a driver can tell a
    // group it may not open from one that is missing.
    EXPECT_EQ(kernel.Access(vfio::GroupNodePath(kSimCardGroup), F_OK), 0);
    EXPECT_EQ(kernel.Access(vfio::GroupNodePath(kSimCardGroup), R_OK | W_OK), -EACCES);
    EXPECT_EQ(kernel.Open(vfio::GroupNodePath(kSimCardGroup)), -EACCES);
}

TEST_F(SimKernelTest, RemovedFunctionAnswersNothingAndItsCardIsUnplugged)
{
    OpenAll();
    ASSERT_TRUE(m_card->Attached());
    // The second argument is the error that later requests on the device get, negated.
    m_kernel->RemoveFunction(kSimCardAddress, ENODEV);
    EXPECT_FALSE(m_card->Attached());
    uint32_t word = 0;
    // The descriptor is still open, so the answer is the removal's error and not EBADF.
    EXPECT_EQ(m_kernel->Pread(m_device, &word, 4, 0), -ENODEV);
    EXPECT_EQ(m_kernel->Pwrite(m_device, &word, 4, 0), -ENODEV);
    vfio_device_info info{};
    info.argsz = sizeof(info);
    EXPECT_EQ(m_kernel->Ioctl(m_device, VFIO_DEVICE_GET_INFO, &info), -ENODEV);
}

} // namespace
} // namespace vfiotest
