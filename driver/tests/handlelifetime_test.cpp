// A handle's close against requests in flight on it: the close waits for
// them, so that once CloseDeviceHandle returns nothing the handle owned (its
// interrupt service list, its DMA buffers) is left, and a request that comes
// after the close fails with the closed handle's error.
#include "driver/cardcontext.h"
#include "driver/devicenamespace.h"
#include "driver/tests/driverfixture.h"
#include "driver/tests/listbuilder.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

namespace drvtest {
namespace {

using namespace drv;

struct OwnedRequestCase {
    const char* name;
    // Sends one request that leaves something owned by the handle; 0 or the error.
    std::function<uint32_t(DeviceHandle)> send;
    // What of any owner is left on the card.
    std::function<size_t(CCardContext&)> left;
};

void PrintTo(const OwnedRequestCase& c, std::ostream* os) { *os << c.name; }

uint32_t Request(DeviceHandle device, uint32_t code, void* out, uint32_t outSize)
{
    plat::SetLastError(0);
    return DeviceIoControl(device, code, nullptr, 0, out, outSize, nullptr) ? 0 : plat::GetLastError();
}

// A long list, so that its check before the installation takes a while.
std::vector<ControlItem> LongInterruptList()
{
    CListBuilder list;
    for (int i = 0; i < 4000; ++i)
        list.Declare(static_cast<uint32_t>(i));
    list.Mark(kCmdMarkIsrBody);
    list.Mark(kCmdMarkIsrAccept);
    return list.Items();
}

class HandleLifetimeTest : public CDriverFixture, public ::testing::WithParamInterface<OwnedRequestCase> {
protected:
    // The card's driver state, through the fixture's handle (which stays open).
    CCardContext& Card() { return *CDeviceNamespace::Instance().Lookup(m_device); }
};

// One thread sends the request over and over while the main thread closes the
// handle: whatever the request installed is gone when the close returns.
TEST_P(HandleLifetimeTest, NothingOfTheOwnerOutlivesItsClose)
{
    for (int round = 0; round < 200; ++round) {
        const DeviceHandle other = OpenDevicePath(kUnit0, true);
        ASSERT_NE(other, kInvalidDeviceHandle);
        std::atomic<bool> started{false};
        std::atomic<uint32_t> lastError{0};
        std::thread requester([&] {
            uint32_t error = 0;
            do {
                error = GetParam().send(other);
                started = true;
            } while (error == 0);
            lastError = error;
        });
        while (!started)
            std::this_thread::yield();
        ASSERT_TRUE(CloseDeviceHandle(other));
        EXPECT_EQ(GetParam().left(Card()), 0u) << "round " << round;
        requester.join();
        EXPECT_EQ(GetParam().left(Card()), 0u) << "round " << round;
        // Refused as closed, or (rarely) the buffers ran out before the close.
        EXPECT_TRUE(lastError == plat::kErrorInvalidHandle || lastError == static_cast<uint32_t>(ENOMEM))
            << lastError;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HandleLifetimeTest,
    ::testing::Values(
        OwnedRequestCase{"InterruptServiceList",
                         [](DeviceHandle device) {
                             static const std::vector<ControlItem> list = LongInterruptList();
                             std::vector<ControlItem> items = list;
                             return Request(device, kIoctlSetInterruptList, items.data(),
                                            static_cast<uint32_t>(items.size() * sizeof(ControlItem)));
                         },
                         [](CCardContext& card) { return size_t(card.Interrupts().Installed() ? 1 : 0); }},
        OwnedRequestCase{"DmaBuffer",
                         [](DeviceHandle device) {
                             DmaBufferInfo info{};
                             return Request(device, kIoctlAllocateDma, &info, sizeof(info));
                         },
                         [](CCardContext& card) { return card.DmaPool().Count(); }}),
    [](const ::testing::TestParamInfo<OwnedRequestCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace drvtest
