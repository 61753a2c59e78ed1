// The driver with the simulated DAVUR1 behind it: the card that VORN_CARD=sim
// selects, the interrupt service list on the card's real interrupt logic, and
// bus-master DMA through the driver's common buffer.
#include "cardsim/simcard.h"
#include "driver/device.h"
#include "driver/requests.h"
#include "driver/tests/listbuilder.h"
#include "platform/event.h"
#include "platform/lasterror.h"
#include "platform/testing/scratchfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace drvtest {
namespace {

using namespace drv;

constexpr const char* kPath = "\\\\.\\VORN0";
constexpr uint32_t kIcsr = 0x38;
constexpr uint32_t kMcsr = 0x3C;

class SimCardDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_txFolder = plat::testing::MakeScratchFolder("vorn-simcard");
        ASSERT_FALSE(m_txFolder.empty());
        cardsim::SimCardOptions options;
        options.startClock = false;   // card time only through Advance
        options.txFolder = m_txFolder;   // the played bytes of each stream output
        MakeCard(options);
        for (plat::EventHandle& event : m_events)
            event = plat::CreateEvent(false);
    }

    // A fresh card behind \\.\VORN0, opened.
    void MakeCard(const cardsim::SimCardOptions& options)
    {
        ResetDeviceNamespace();
        m_card = std::make_shared<cardsim::CSimCard>(options);
        InstallCard(0, m_card);
        m_device = OpenDevicePath(kPath, true);
        ASSERT_NE(m_device, kInvalidDeviceHandle);
    }

    void TearDown() override
    {
        ResetDeviceNamespace();
        for (plat::EventHandle event : m_events)
            plat::CloseEvent(event);
        m_card.reset();
        plat::testing::RemoveScratchFolder(m_txFolder);
    }

    std::vector<uint8_t> PlayedFile(const char* name) const
    {
        std::ifstream in(m_txFolder + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool Send(std::vector<ControlItem>& items)
    {
        return DeviceIoControl(m_device, kIoctlProcessList, nullptr, 0, items.data(),
                               static_cast<uint32_t>(items.size() * 12), nullptr);
    }

    void Write(uint32_t offset, uint32_t value)
    {
        ControlItem item{kCmdWrite, offset, value}, out{};
        ASSERT_TRUE(DeviceIoControl(m_device, kIoctlSingleItem, &item, 12, &out, 12, nullptr));
    }

    uint32_t Read(uint32_t offset)
    {
        ControlItem item{kCmdRead, offset, 0}, out{};
        EXPECT_TRUE(DeviceIoControl(m_device, kIoctlSingleItem, &item, 12, &out, 12, nullptr));
        return out.value;
    }

    // ICSR = (ICSR AND 0xFF000000) OR value, in one list.
    void EnableInterrupts(uint32_t value)
    {
        CListBuilder list;
        list.Declare(0xFF000000);
        list.Declare(value);
        list.Declare(0);
        list.Declare(0);
        list.Read(kIcsr);
        list.Move(2, 2, kFormFromRead);
        list.And(3, 2, 0);
        list.Or(2, 3, 1);
        list.Move(2, 2, kFormToWrite);
        list.Write(kIcsr, 0);
        ASSERT_TRUE(Send(list.Items()));
    }

    void InstallServiceList()
    {
        std::vector<ControlItem> list = BuildInterruptServiceList(m_events);
        ASSERT_TRUE(DeviceIoControl(m_device, kIoctlSetInterruptList, nullptr, 0, list.data(), 888, nullptr));
    }

    // Steps card time until the event is signalled (or 2 s of card time pass).
    bool RunUntil(plat::EventHandle event)
    {
        for (int ms = 0; ms < 2000; ++ms) {
            if (plat::WaitForEvent(event, ms == 0 ? 0 : 1) == 0)
                return true;
            m_card->Advance(1000);
        }
        return false;
    }

    std::shared_ptr<cardsim::CSimCard> m_card;
    std::string m_txFolder;
    DeviceHandle m_device = kInvalidDeviceHandle;
    plat::EventHandle m_events[5] = {};
};

TEST_F(SimCardDriverTest, VornCardSimOpensTheSimulatedCard)
{
    ResetDeviceNamespace();
    setenv("VORN_CARD", "sim", 1);
    DeviceHandle handles[4];
    for (DeviceHandle& handle : handles)
        handle = OpenDevicePath(kPath, true);
    setenv("VORN_CARD", "none", 1);
    for (DeviceHandle handle : handles)
        ASSERT_NE(handle, kInvalidDeviceHandle);

    uint8_t record[176];
    ASSERT_TRUE(DeviceIoControl(handles[0], kIoctlGetConfiguration, nullptr, 0, record, 176, nullptr));
    const CardConfiguration expected = cardsim::CSimCard().Configuration();
    uint32_t start0, length0;
    std::memcpy(&start0, record + kConfigPortStart, 4);
    std::memcpy(&length0, record + kConfigPortLength, 4);
    EXPECT_EQ(start0, expected.portStart[0]);
    EXPECT_EQ(length0, 64u);

    // A write through the first handle is read back through the fourth.
    ControlItem write{kCmdWrite, 0x24, 0x1E000000}, read{kCmdRead, 0x24, 0}, out{};
    ASSERT_TRUE(DeviceIoControl(handles[0], kIoctlSingleItem, &write, 12, &out, 12, nullptr));
    ASSERT_TRUE(DeviceIoControl(handles[3], kIoctlSingleItem, &read, 12, &out, 12, nullptr));
    EXPECT_EQ(out.value, 0x1E000000u);
}

TEST_F(SimCardDriverTest, IncomingMailboxInterruptIsAcknowledgedAndSignalled)
{
    InstallServiceList();
    EnableInterrupts(0x1F00);   // incoming mailbox 4, byte 3
    m_card->CardWriteIncomingMailbox(4, 0x14000000);
    ASSERT_EQ(plat::WaitForEvent(m_events[3], 5000), 0u);
    EXPECT_EQ(m_card->PeekRegister(kIcsr) & 0x003F0000, 0u) << "the routine cleared the status bit";
    EXPECT_EQ(m_card->PeekRegister(kIcsr) & 0xDF1F, 0x1F00u) << "and kept the enables";
    EXPECT_FALSE(m_card->InterruptLine());
    EXPECT_EQ(Read(0x1C), 0x14000000u);
    for (int i : {0, 1, 2, 4})
        EXPECT_EQ(plat::WaitForEvent(m_events[i], 0), plat::kWaitTimeout) << i;
}

TEST_F(SimCardDriverTest, BusAddressOutsideTheBufferAbortsIntoTheDmaErrorEvent)
{
    InstallServiceList();
    DmaBufferInfo info{};
    ASSERT_TRUE(DeviceIoControl(m_device, kIoctlAllocateDma, nullptr, 0, &info, 16, nullptr));
    Write(0x2C, info.busAddress + info.size);   // just past the buffer
    Write(0x30, 0x100);
    Write(kMcsr, (Read(kMcsr) & 0xFF00) | 0x4000);
    ASSERT_TRUE(RunUntil(m_events[0]));
    EXPECT_EQ(m_card->PeekRegister(kIcsr) & 0x003F0000, 0u);
}

TEST_F(SimCardDriverTest, HostToCardTransferReadsTheCommonBuffer)
{
    InstallServiceList();
    DmaBufferInfo info{};
    ASSERT_TRUE(DeviceIoControl(m_device, kIoctlAllocateDma, nullptr, 0, &info, 16, nullptr));
    auto* buffer = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(info.userAddress));
    constexpr uint32_t kWords = 0x10000 / 4;
    for (uint32_t i = 0; i < kWords; ++i)
        buffer[i] = 0x50000000 + i;

    // The replay program's start: stream A's output selected, run words, then
    // the transfer-done interrupt enabled.
    uint32_t cw2 = (0x1000283 & ~0x3u) | 0xC0 | 0x100;
    Write(0x04, cw2);
    Write(0x00, 0x340000 | 0x1000000);
    Write(0x00, 0x340000);
    EnableInterrupts(0x8000);
    cw2 &= ~0x440u & ~0x880u & ~0x100u;
    Write(0x04, cw2);
    // One block as the replay engine sends it.
    Write(0x04, cw2 | 0x24);
    Write(0x2C, info.busAddress);
    Write(0x30, 0x10000);
    Write(kMcsr, (Read(kMcsr) & 0xFF00) | 0x4000);
    ASSERT_TRUE(RunUntil(m_events[2]));
    Write(0x04, cw2 | 0x20);
    Write(0x04, cw2);

    const std::vector<uint8_t> out = m_card->OutputBytes(0);
    ASSERT_EQ(out.size(), 0x10000u);
    EXPECT_EQ(std::memcmp(out.data(), buffer, out.size()), 0);

    // Stream A plays the block (256 ms at the line rate) into A.out.
    EXPECT_TRUE(PlayedFile("A.out").empty());
    Write(0x04, cw2 | 0x1);
    m_card->Advance(256000);
    ASSERT_TRUE(m_card->WaitForPlayedBytes(0, 0x10000, 0));
    const std::vector<uint8_t> played = PlayedFile("A.out");
    ASSERT_EQ(played.size(), 0x10000u);
    EXPECT_EQ(std::memcmp(played.data(), buffer, played.size()), 0);
    EXPECT_TRUE(PlayedFile("B.out").empty());
    EXPECT_EQ(m_card->IdleBytes(0), 0u);
}

// Once stream A's output keeps nothing of what it takes (no playout file, its
// history full or, as on the programs' card, none at all), blocks are still
// counted as played, in whole, and a transfer still needs its whole range in
// host memory.
class SimCardHistoryTest : public SimCardDriverTest, public ::testing::WithParamInterface<size_t> {};

INSTANTIATE_TEST_SUITE_P(HistorySizes, SimCardHistoryTest,
                         ::testing::Values(cardsim::kOutputHistoryBytes, size_t(0)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return info.param == 0 ? std::string("NoHistory")
                                                    : std::to_string(info.param >> 20) + "MiB";
                         });

TEST_P(SimCardHistoryTest, BytesThatNothingKeepsAreCountedAndStillNeedHostMemory)
{
    const size_t historyBytes = GetParam();
    cardsim::SimCardOptions options;
    options.startClock = false;
    options.bytesPerSecond = 0;   // the output plays whatever it holds
    options.historyBytes = historyBytes;
    MakeCard(options);
    InstallServiceList();
    DmaBufferInfo info{};
    ASSERT_TRUE(DeviceIoControl(m_device, kIoctlAllocateDma, nullptr, 0, &info, 16, nullptr));
    auto* buffer = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(info.userAddress));
    constexpr uint32_t kWords = 0x10000 / 4;

    uint32_t cw2 = (0x1000283 & ~0x3u) | 0xC0 | 0x100;
    Write(0x04, cw2);
    Write(0x00, 0x340000 | 0x1000000);
    Write(0x00, 0x340000);
    EnableInterrupts(0x8000);
    cw2 = (cw2 & ~0x440u & ~0x880u & ~0x100u) | 0x1;   // stream A plays
    Write(0x04, cw2);
    const auto sendBlock = [&](uint32_t busAddress) {
        Write(0x04, cw2 | 0x24);
        Write(0x2C, busAddress);
        Write(0x30, 0x10000);
        Write(kMcsr, (Read(kMcsr) & 0xFF00) | 0x4000);
    };
    const uint32_t kBlocks = static_cast<uint32_t>(historyBytes / 0x10000) + 3;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        for (uint32_t i = 0; i < kWords; ++i)
            buffer[i] = b * kWords + i;
        sendBlock(info.busAddress);
        ASSERT_TRUE(RunUntil(m_events[2])) << "block " << b;
        Write(0x04, cw2 | 0x20);
        Write(0x04, cw2);
    }
    m_card->Advance(1000);
    EXPECT_EQ(m_card->PlayedBytes(0), uint64_t(kBlocks) * 0x10000);
    const std::vector<uint8_t> kept = m_card->OutputBytes(0);
    ASSERT_EQ(kept.size(), historyBytes);
    for (uint32_t w = 0; w < kept.size() / 4; w += 997) {
        uint32_t word;
        std::memcpy(&word, kept.data() + 4 * size_t(w), 4);
        ASSERT_EQ(word, w) << "word " << w;
    }

    sendBlock(info.busAddress + info.size);   // just past the buffer
    ASSERT_TRUE(RunUntil(m_events[0])) << "the transfer aborts into the DMA error event";
    m_card->Advance(1000);
    EXPECT_EQ(m_card->PlayedBytes(0), uint64_t(kBlocks) * 0x10000) << "and nothing of it played";
}

// A buffer freed while both engines are still aimed at it: the free stops
// them, so when its bus address goes to the next owner no late transfer
// reads or writes that owner's buffer.
TEST_F(SimCardDriverTest, FreeStopsTheTransfersAimedAtTheBufferBeforeItsBusAddressIsReused)
{
    constexpr uint32_t kEnables = 0x4400;          // MCSR: both engines' enable bits
    constexpr uint32_t kHostToCardEmpty = 0x4;     // MCSR: host-to-card FIFO empty
    const DeviceHandle owner = OpenDevicePath(kPath, true);
    DmaBufferInfo old{};
    ASSERT_TRUE(DeviceIoControl(owner, kIoctlAllocateDma, nullptr, 0, &old, 16, nullptr));
    Write(0x24, old.busAddress);   // card to host
    Write(0x28, 0x1000);
    Write(0x2C, old.busAddress);   // host to card
    Write(0x30, 0x1000);
    Write(kMcsr, (Read(kMcsr) & 0xFF00) | kEnables);
    ASSERT_EQ(m_card->PeekRegister(kMcsr) & kEnables, kEnables) << "both engines wait for card time";

    ASSERT_TRUE(DeviceIoControl(owner, kIoctlFreeDma, &old, 16, nullptr, 0, nullptr));
    EXPECT_EQ(m_card->PeekRegister(kMcsr) & kEnables, 0u) << "the free stopped both engines";

    DmaBufferInfo next{};
    ASSERT_TRUE(DeviceIoControl(m_device, kIoctlAllocateDma, nullptr, 0, &next, 16, nullptr));
    ASSERT_EQ(next.busAddress, old.busAddress) << "the bus address is handed out again";
    auto* bytes = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(next.userAddress));
    std::memset(bytes, 0x5C, next.size);
    m_card->Advance(2000);
    EXPECT_NE(m_card->PeekRegister(kMcsr) & kHostToCardEmpty, 0u) << "nothing was read from the new buffer";
    for (uint32_t i = 0; i < next.size; ++i)
        ASSERT_EQ(bytes[i], 0x5C) << "nothing was written into the new buffer, offset " << i;
    EXPECT_EQ(m_card->PeekRegister(kIcsr) & 0x003F0000, 0u) << "a stop reports neither completion nor abort";
}

TEST_F(SimCardDriverTest, RefusingCardRefusesThroughTheDriver)
{
    m_card->SetRefusedRequestError(31);
    uint8_t record[176];
    EXPECT_FALSE(DeviceIoControl(m_device, kIoctlGetConfiguration, nullptr, 0, record, 176, nullptr));
    EXPECT_EQ(plat::GetLastError(), 31u);
    m_card->SetRefusedRequestError(0);
    m_card->ClearWriteLog();
    CListBuilder bad;
    bad.Write(0x00, 1);
    bad.Read(0x40);
    EXPECT_FALSE(Send(bad.Items()));
    EXPECT_EQ(plat::GetLastError(), 22u);
    EXPECT_TRUE(m_card->WriteLog().empty());
}

} // namespace
} // namespace drvtest
