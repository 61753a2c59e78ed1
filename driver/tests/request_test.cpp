// The six requests: buffer sizes, error numbers, the configuration record,
// refusal by the card and the request observer.
#include "driver/tests/driverfixture.h"

#include <cerrno>
#include <cstring>

namespace drvtest {
namespace {

using namespace drv;

struct SizeCase {
    const char* name;
    uint32_t code;
    uint32_t inSize;
    uint32_t outSize;
    uint32_t expectedError;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class RequestSizeTest : public CDriverFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RequestSizeTest, AcceptsOnlyItsBufferSizes)
{
    const SizeCase& c = GetParam();
    // A harmless list as buffer contents: declarations only (and one valid
    // single item), so every accepted size has something valid to run.
    std::vector<uint8_t> in(c.inSize, 0);
    std::vector<uint8_t> out(std::max<uint32_t>(c.outSize, 1), 0);
    for (size_t i = 0; i + 12 <= out.size(); i += 12) {
        const ControlItem declare{kCmdDeclare, kDeclareAddress, 7};
        std::memcpy(out.data() + i, &declare, 12);
    }
    if (c.code == kIoctlSingleItem && c.inSize >= 12) {
        const ControlItem read{kCmdRead, 0x10, 0};
        std::memcpy(in.data(), &read, 12);
    }
    if (c.code == kIoctlSetInterruptList && c.outSize >= 24) {
        const ControlItem mark{kCmdMarkIsrBody, 0, 0};
        std::memcpy(out.data() + 12, &mark, 12);
    }
    if (c.code == kIoctlFreeDma && c.inSize == 16) {
        DmaBufferInfo info{};
        ASSERT_EQ(Request(m_device, kIoctlAllocateDma, nullptr, 0, &info, sizeof(info)), 0u);
        std::memcpy(in.data(), &info, sizeof(info));
    }
    EXPECT_EQ(Request(m_device, c.code, c.inSize ? in.data() : nullptr, c.inSize,
                      c.outSize ? out.data() : nullptr, c.outSize),
              c.expectedError);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestSizeTest,
    ::testing::Values(
        SizeCase{"ConfigurationExact", kIoctlGetConfiguration, 0, 176, 0},
        SizeCase{"ConfigurationShort", kIoctlGetConfiguration, 0, 172, EINVAL},
        SizeCase{"ConfigurationLong", kIoctlGetConfiguration, 0, 180, EINVAL},
        SizeCase{"ConfigurationWithInput", kIoctlGetConfiguration, 4, 176, EINVAL},
        SizeCase{"AllocateExact", kIoctlAllocateDma, 0, 16, 0},
        SizeCase{"AllocateShort", kIoctlAllocateDma, 0, 12, EINVAL},
        SizeCase{"AllocateNoOutput", kIoctlAllocateDma, 0, 0, EINVAL},
        SizeCase{"FreeExact", kIoctlFreeDma, 16, 0, 0},
        SizeCase{"FreeShort", kIoctlFreeDma, 12, 0, EINVAL},
        SizeCase{"FreeWithOutput", kIoctlFreeDma, 16, 16, EINVAL},
        SizeCase{"ListOneItem", kIoctlProcessList, 0, 12, 0},
        SizeCase{"ListManyItems", kIoctlProcessList, 0, 888, 0},
        SizeCase{"ListEmpty", kIoctlProcessList, 0, 0, EINVAL},
        SizeCase{"ListPartItem", kIoctlProcessList, 0, 20, EINVAL},
        SizeCase{"ListWithInput", kIoctlProcessList, 12, 12, EINVAL},
        SizeCase{"InterruptListLibrarySize", kIoctlSetInterruptList, 0, 888, 0},
        SizeCase{"InterruptListPartItem", kIoctlSetInterruptList, 0, 890, EINVAL},
        SizeCase{"InterruptListEmpty", kIoctlSetInterruptList, 0, 0, EINVAL},
        SizeCase{"SingleItemExact", kIoctlSingleItem, 12, 12, 0},
        SizeCase{"SingleItemNoOutput", kIoctlSingleItem, 12, 0, EINVAL},
        SizeCase{"SingleItemTwoItems", kIoctlSingleItem, 24, 24, EINVAL},
        SizeCase{"UnknownCode", 0x80002004, 0, 12, EINVAL},
        SizeCase{"UnknownCodeNoBuffers", 0x12345678, 0, 0, EINVAL}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

using RequestTest = CDriverFixture;

TEST_F(RequestTest, ConfigurationRecordCarriesVersionsAndRanges)
{
    uint8_t record[176];
    std::memset(record, 0xCC, sizeof(record));
    ASSERT_EQ(Request(m_device, kIoctlGetConfiguration, nullptr, 0, record, sizeof(record)), 0u);
    auto word16 = [&](uint32_t offset) { return uint32_t(record[offset] | (record[offset + 1] << 8)); };
    auto word32 = [&](uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, record + offset, 4);
        return v;
    };
    EXPECT_EQ(word16(kConfigVersion1), 0x0102u);
    EXPECT_EQ(word16(kConfigVersion2), 0x0304u);
    EXPECT_EQ(word32(kConfigPortStart), kPortBase);
    EXPECT_EQ(word32(kConfigPortLength), kPortLength);
    EXPECT_EQ(word32(kConfigPortStart + 4), kAuxBase);
    EXPECT_EQ(word32(kConfigPortLength + 4), kAuxLength);
    for (uint32_t r = 2; r < 6; ++r) {
        EXPECT_EQ(word32(kConfigPortStart + 4 * r), 0u) << r;
        EXPECT_EQ(word32(kConfigPortLength + 4 * r), 0u) << r;
    }
    EXPECT_EQ(word32(kConfigMemStart), 0xFEB00000u);
    EXPECT_EQ(word32(kConfigMemLength), 0x1000u);
    EXPECT_EQ(word32(kConfigMemStart + 4), 0u);
    EXPECT_EQ(word32(0), 0u) << "bytes outside the fields are zero";
    EXPECT_EQ(word32(172), 0u);
}

TEST_F(RequestTest, InvalidOrClosedHandleFailsWithNine)
{
    uint8_t record[176];
    EXPECT_EQ(Request(kInvalidDeviceHandle, kIoctlGetConfiguration, nullptr, 0, record, 176), 9u);
    EXPECT_EQ(Request(0x7777, kIoctlGetConfiguration, nullptr, 0, record, 176), 9u);
    ASSERT_TRUE(CloseDeviceHandle(m_device));
    EXPECT_EQ(Request(m_device, kIoctlGetConfiguration, nullptr, 0, record, 176), 9u);
    plat::SetLastError(0);
    EXPECT_FALSE(CloseDeviceHandle(m_device));
    EXPECT_EQ(plat::GetLastError(), 9u);
}

TEST_F(RequestTest, RefusingCardFailsEveryRequestWithItsNumberAndIsNotTouched)
{
    m_card->SetRefusedRequestError(5);
    std::vector<ControlItem> list{{kCmdWrite, 0x00, 0x11}, {kCmdRead, 0x04, 0}};
    EXPECT_EQ(RunList(list), 5u);
    uint8_t record[176];
    EXPECT_EQ(Request(m_device, kIoctlGetConfiguration, nullptr, 0, record, 176), 5u);
    DmaBufferInfo info{};
    EXPECT_EQ(Request(m_device, kIoctlAllocateDma, nullptr, 0, &info, sizeof(info)), 5u);
    EXPECT_EQ(StopInterrupts(), 5u);
    EXPECT_EQ(Request(m_device, 0x1234, nullptr, 0, nullptr, 0), 5u);
    EXPECT_EQ(m_card->AccessCount(), 0u);

    m_card->SetRefusedRequestError(0);
    EXPECT_EQ(RunList(list), 0u);
    EXPECT_EQ(m_card->Register(0x00), 0x11u);
}

TEST_F(RequestTest, ObserverSeesEveryRequestAsTheCallerFilledIt)
{
    struct Seen {
        DeviceHandle device;
        uint32_t code;
        std::vector<uint8_t> in, out;
    };
    std::vector<Seen> seen;
    SetRequestObserver([&](DeviceHandle d, uint32_t code, const std::vector<uint8_t>& in,
                           const std::vector<uint8_t>& out) { seen.push_back({d, code, in, out}); });
    std::vector<ControlItem> list{{kCmdRead, 0x04, 0x55}};
    m_card->SetRegister(0x04, 0xABCD);
    EXPECT_EQ(RunList(list), 0u);
    EXPECT_EQ(Request(0x7777, 0x1234, nullptr, 0, nullptr, 0), 9u);
    SetRequestObserver({});
    EXPECT_EQ(RunList(list), 0u);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].device, m_device);
    EXPECT_EQ(seen[0].code, kIoctlProcessList);
    ASSERT_EQ(seen[0].out.size(), 12u);
    ControlItem observed;
    std::memcpy(&observed, seen[0].out.data(), 12);
    EXPECT_EQ(observed.value, 0x55u) << "the observer sees the list before the driver runs it";
    EXPECT_EQ(list[0].value, 0xABCDu);
    EXPECT_EQ(seen[1].device, 0x7777);
}

TEST_F(RequestTest, BytesReturnedIsTheOutputOnSuccessAndZeroOnFailure)
{
    std::vector<ControlItem> list{{kCmdRead, 0x04, 0}, {kCmdRead, 0x08, 0}};
    uint32_t returned = 99;
    EXPECT_TRUE(DeviceIoControl(m_device, kIoctlProcessList, nullptr, 0, list.data(), 24, &returned));
    EXPECT_EQ(returned, 24u);
    returned = 99;
    EXPECT_FALSE(DeviceIoControl(m_device, kIoctlProcessList, nullptr, 0, list.data(), 23, &returned));
    EXPECT_EQ(returned, 0u);
}

TEST_F(RequestTest, SingleItemRunsOneReadOrWrite)
{
    m_card->SetRegister(0x14, 0x600DF00D);
    ControlItem read{kCmdRead, 0x14, 0};
    ControlItem out{};
    ASSERT_EQ(Request(m_device, kIoctlSingleItem, &read, 12, &out, 12), 0u);
    EXPECT_EQ(out.command, kCmdRead);
    EXPECT_EQ(out.value, 0x600DF00Du);

    ControlItem write{kCmdWriteAbsolute, kAuxBase + 4, 0x1234};
    ASSERT_EQ(Request(m_device, kIoctlSingleItem, &write, 12, &out, 12), 0u);
    EXPECT_EQ(m_card->AuxRegister(4), 0x1234u);

    ControlItem outside{kCmdRead, 0x40, 0};
    EXPECT_EQ(Request(m_device, kIoctlSingleItem, &outside, 12, &out, 12), EINVAL);
}

} // namespace
} // namespace drvtest
