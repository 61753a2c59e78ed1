// The simulated DAVUR1 behind the simulated VFIO kernel, driven through the
// VFIO card and the real driver by the card library: the same session as on
// the driver's own bus, the DMA buffer mapped in the IOMMU at its bus
// address, every interrupt unmasked after its service, an engine stopped
// through MCSR before its buffer leaves the IOMMU, every descriptor closed,
// and a card that vanishes failing the session with one trace line.
#include "cardlib/amcc.h"
#include "cardlib/session.h"
#include "cardlib/testing/capturedlg.h"
#include "cardsim/simcard.h"
#include "driver/device.h"
#include "driver/requests.h"
#include "platform/event.h"
#include "platform/lasterror.h"
#include "platform/testing/tracecapture.h"
#include "vfio/sim/simkernel.h"
#include "vfio/vfiocardchoice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

namespace vfiotest {
namespace {

using vfio::sim::kSimCardAddress;

// Register offsets, used both in the driver's command lists and to peek at the simulated card.
constexpr uint32_t kMasterWriteAddress = 0x24;
constexpr uint32_t kMasterWriteTransferCount = 0x28;
constexpr uint32_t kBusMasterControlStatus = 0x3C;
// Bit 10 of the control register, which starts the transfer from card to host.
constexpr uint32_t kWriteTransferEnable = 0x400;
constexpr uint32_t kIncomingMailboxEnables = 0x5F00;   // as the programs enable them

// Tests the condition before the deadline, so one that already holds succeeds even with a time-out
// of 0. It sleeps 1 ms between tries and gives false once the time is over.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class VfioRoute : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed cards are global to the process, so unit 0 is cleared before and after a test.
        drv::ResetDeviceNamespace();
        cardsim::SimCardOptions options;
        options.bytesPerSecond = 256000;
        m_card = std::make_shared<cardsim::CSimCard>(options);
        m_kernel = std::make_shared<vfio::sim::CSimKernel>(vfio::sim::MachineWithCard(m_card));
        drv::CardChoice choice = vfio::ChooseVfioCard(m_kernel, 0, kSimCardAddress);
        ASSERT_TRUE(choice);
        // The choice's memory goes in with its card: it puts the driver's DMA buffer into the
        // IOMMU. The driver's own bus is installed with nullptr in its place.
        drv::InstallCard(0, choice.card, choice.memory);
    }
    void TearDown() override
    {
        // The device is closed while its card is still installed. Tests that have closed it
        // themselves come through here a second time.
        CloseDevice();
        drv::ResetDeviceNamespace();
    }

    // Sends the items as one request and returns 0 or the driver's error number, read straight
    // after the failed call before another can replace it.
    uint32_t RunList(std::vector<drv::ControlItem> items)
    {
        uint32_t returned = 0;
        if (drv::DeviceIoControl(g_hDevice, drv::kIoctlProcessList, nullptr, 0, items.data(),
                                 static_cast<uint32_t>(items.size() * sizeof(drv::ControlItem)), &returned))
            return 0;
        return plat::GetLastError();
    }

    cardlib::testing::CCaptureDlg m_dlg;
    std::shared_ptr<cardsim::CSimCard> m_card;
    std::shared_ptr<vfio::sim::CSimKernel> m_kernel;
};

TEST_F(VfioRoute, SessionTextIsTheSameAsOnTheDriversOwnBus)
{
    ASSERT_EQ(OpenDevice(), 0u);
    const std::string throughVfio = m_dlg.Last(IDC_SESSIONINFO);
    CloseDevice();
    // Takes the VFIO card out of unit 0 so that the plain one can be installed there; the dialog
    // is cleared so that the old text cannot pass for the new.
    drv::ResetDeviceNamespace();
    m_dlg.Clear();
    drv::InstallCard(0, std::make_shared<cardsim::CSimCard>(), nullptr);
    ASSERT_EQ(OpenDevice(), 0u);
    EXPECT_EQ(throughVfio, m_dlg.Last(IDC_SESSIONINFO));
    // rfind from position 0 can match at the start alone, so this checks a prefix.
    EXPECT_EQ(throughVfio.rfind("Version 2 - 1\r\nPort Range 0 E800 - E840\r\n", 0), 0u) << throughVfio;
}

TEST_F(VfioRoute, DmaBufferIsInTheIommuAtItsBusAddressUntilItIsFreed)
{
    ASSERT_EQ(OpenDevice(), 0u);
    EXPECT_EQ(g_DmaBuffer.busAddress, 0x1E000000u);
    // Opening the device allocates the buffer, and that alone makes the one mapping.
    EXPECT_EQ(m_kernel->DmaMappings(), 1u);
    CloseDevice();
    EXPECT_EQ(m_kernel->DmaMappings(), 0u);
    EXPECT_EQ(m_kernel->IommuFaults(), 0u);
}

TEST_F(VfioRoute, EveryServicedInterruptIsUnmasked)
{
    ASSERT_EQ(OpenDevice(), 0u);
    ASSERT_EQ(ResetAmcc(), 0u);
    ASSERT_EQ(EnableAmccInterrupts(kIncomingMailboxEnables), 0u);
    // Opening and resetting may have unmasked already, so the three reports are counted from here.
    const uint64_t unmasks = m_kernel->InterruptUnmasks(kSimCardAddress);
    for (uint32_t report = 1; report <= 3; ++report) {
        m_card->CardWriteIncomingMailbox(4, report);
        ASSERT_EQ(plat::WaitForEvent(g_hIntEvents[IntEventMailboxIn], 5000), 0u) << report;
        uint32_t value = 0;
        ASSERT_EQ(ReadMailBox(4, &value), 0u);
        EXPECT_EQ(value, report);
    }
    EXPECT_GE(m_kernel->InterruptUnmasks(kSimCardAddress), unmasks + 3);
    // Polled, because the interrupt may still be masked for a moment after the last mailbox read.
    EXPECT_TRUE(WaitUntil([&] { return !m_kernel->InterruptMasked(kSimCardAddress); }));
}

TEST_F(VfioRoute, FreeStopsTheEngineAimedAtTheBufferBeforeItLeavesTheIommu)
{
    ASSERT_EQ(OpenDevice(), 0u);
    ASSERT_EQ(ResetAmcc(), 0u);
    // Keeps the transfer from completing, so the engine is still running when the device closes. A
    // finished transfer would leave nothing to stop.
    m_card->SetCompleteDma(false);
    // Address and count are written before the enable bit, so the engine starts with its target
    // already set.
    ASSERT_EQ(RunList({{drv::kCmdWrite, kMasterWriteAddress, g_DmaBuffer.busAddress},
                       {drv::kCmdWrite, kMasterWriteTransferCount, 0x1000},
                       {drv::kCmdWrite, kBusMasterControlStatus, kWriteTransferEnable}}),
              0u);
    ASSERT_NE(m_card->PeekRegister(kBusMasterControlStatus) & kWriteTransferEnable, 0u);
    CloseDevice();
    // The test's own reference keeps the card alive, so its register can be read after the close.
    EXPECT_EQ(m_card->PeekRegister(kBusMasterControlStatus) & kWriteTransferEnable, 0u);
    EXPECT_EQ(m_kernel->DmaMappings(), 0u);
}

TEST_F(VfioRoute, ClosingTheCardClosesEveryDescriptorAndUnplugsNothing)
{
    ASSERT_EQ(OpenDevice(), 0u);
    EXPECT_GT(m_kernel->OpenFiles(), 0u);
    CloseDevice();
    // Closing the device leaves the card installed. The reset drops it, and the descriptors are
    // counted after that.
    drv::ResetDeviceNamespace();
    EXPECT_EQ(m_kernel->OpenFiles(), 0u);
}

TEST_F(VfioRoute, CardThatVanishesFailsEveryRequestAfterOneTraceLine)
{
    ASSERT_EQ(OpenDevice(), 0u);
    // Starts after the device is open, so the count below covers the removal and what follows.
    plat::testing::CTraceCapture trace;
    m_kernel->RemoveFunction(kSimCardAddress, ENODEV);
    uint32_t value = 0;
    EXPECT_EQ(ReadMailBox(1, &value), static_cast<uint32_t>(ENODEV));
    // 19 is ENODEV on Linux, the error given to RemoveFunction, passed up unchanged to the dialog.
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), "ReadMailBox1() failed 19");
    EXPECT_EQ(WriteMailBox(1, 0x1234), static_cast<uint32_t>(ENODEV));
    // Two requests have failed by now, and the trace still holds one line.
    EXPECT_EQ(trace.Count("stopped answering"), 1u);
    EXPECT_NE(trace.Lines().at(0).find("the session fails"), std::string::npos) << trace.Lines()[0];
    // Closing succeeds without the card, so a program can still end its session in order.
    EXPECT_EQ(CloseDevice(), 0u);
}

} // namespace
} // namespace vfiotest
