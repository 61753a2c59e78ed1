// The DMA common buffer: mapped below 4 GiB, reachable by the card through
// its bus address, released only with the record as it was returned.
#include "driver/tests/driverfixture.h"

#include <cerrno>
#include <cstring>

namespace drvtest {
namespace {

using namespace drv;

class DmaBufferTest : public CDriverFixture {
protected:
    uint32_t Allocate(DmaBufferInfo& info, DeviceHandle device = 0)
    {
        return Request(device != 0 ? device : m_device, kIoctlAllocateDma, nullptr, 0, &info, sizeof(info));
    }
    uint32_t Free(const DmaBufferInfo& info, DeviceHandle device = 0)
    {
        return Request(device != 0 ? device : m_device, kIoctlFreeDma, &info, sizeof(info), nullptr, 0);
    }
    bool BusReadable(uint32_t bus, uint32_t length)
    {
        std::vector<uint8_t> data(length);
        return m_card->Host()->BusRead(bus, data.data(), length);
    }
};

TEST_F(DmaBufferTest, BufferIsProgramMemoryBelowFourGigabytesThatTheBusReaches)
{
    DmaBufferInfo info{};
    ASSERT_EQ(Allocate(info), 0u);
    EXPECT_NE(info.userAddress, 0u);
    EXPECT_EQ(info.size, 0x10000u);
    EXPECT_LE(uint64_t(info.userAddress) + info.size, 0x100000000ull);
    EXPECT_NE(info.busAddress, info.userAddress);

    // The program writes through the user address; the card reads it by bus address.
    auto* user = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(info.userAddress));
    for (uint32_t i = 0; i < info.size; ++i)
        user[i] = static_cast<uint8_t>(i * 7);
    IHostBus* bus = m_card->Host();
    ASSERT_NE(bus, nullptr);
    uint8_t fromCard[16];
    ASSERT_TRUE(bus->BusRead(info.busAddress + 0x100, fromCard, sizeof(fromCard)));
    EXPECT_EQ(std::memcmp(fromCard, user + 0x100, sizeof(fromCard)), 0);

    const uint32_t words[2] = {0xCAFEF00D, 0x12345678};
    ASSERT_TRUE(bus->BusWrite(info.busAddress + info.size - 8, words, 8));
    EXPECT_EQ(std::memcmp(user + info.size - 8, words, 8), 0);

    // Only ranges wholly inside the buffer resolve.
    EXPECT_TRUE(BusReadable(info.busAddress, info.size));
    EXPECT_FALSE(BusReadable(info.busAddress + info.size - 2, 4));
    EXPECT_FALSE(BusReadable(info.busAddress - 4, 4));
    EXPECT_FALSE(BusReadable(info.busAddress + info.size, 4));
    EXPECT_FALSE(BusReadable(info.userAddress, 4));
    EXPECT_FALSE(BusReadable(0, 4));
    EXPECT_EQ(Free(info), 0u);
}

TEST_F(DmaBufferTest, TwoBuffersAreDistinct)
{
    DmaBufferInfo a{}, b{};
    ASSERT_EQ(Allocate(a), 0u);
    ASSERT_EQ(Allocate(b), 0u);
    EXPECT_NE(a.userAddress, b.userAddress);
    EXPECT_NE(a.busAddress, b.busAddress);
    EXPECT_NE(a.cookie, b.cookie);
    EXPECT_GE(std::max(a.busAddress, b.busAddress) - std::min(a.busAddress, b.busAddress), a.size);
}

TEST_F(DmaBufferTest, FreeChecksTheWholeRecord)
{
    DmaBufferInfo info{};
    ASSERT_EQ(Allocate(info), 0u);
    const DmaBufferInfo wrongs[] = {
        {info.userAddress + 4, info.size, info.busAddress, info.cookie},
        {info.userAddress, info.size - 4, info.busAddress, info.cookie},
        {info.userAddress, info.size, info.busAddress + 0x100000, info.cookie},
        {info.userAddress, info.size, info.busAddress, info.cookie ^ 1},
        {0, 0, 0, 0},
    };
    for (const DmaBufferInfo& wrong : wrongs)
        EXPECT_EQ(Free(wrong), static_cast<uint32_t>(EINVAL));
    const DeviceHandle other = OpenDevicePath(kUnit0, true);
    EXPECT_EQ(Free(info, other), static_cast<uint32_t>(EINVAL)) << "only the allocating handle frees it";
    EXPECT_TRUE(BusReadable(info.busAddress, 4));

    EXPECT_EQ(Free(info), 0u);
    EXPECT_FALSE(BusReadable(info.busAddress, 4));
    EXPECT_EQ(Free(info), static_cast<uint32_t>(EINVAL)) << "a second free is refused";
}

TEST_F(DmaBufferTest, ClosingTheHandleReleasesItsBuffers)
{
    const DeviceHandle other = OpenDevicePath(kUnit0, true);
    DmaBufferInfo mine{}, theirs{};
    ASSERT_EQ(Allocate(mine), 0u);
    ASSERT_EQ(Allocate(theirs, other), 0u);
    ASSERT_TRUE(CloseDeviceHandle(other));
    EXPECT_FALSE(BusReadable(theirs.busAddress, 4));
    EXPECT_TRUE(BusReadable(mine.busAddress, 4));
}

} // namespace
} // namespace drvtest
