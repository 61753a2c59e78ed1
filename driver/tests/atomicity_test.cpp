// A list runs as one unit: read-modify-write lists of two threads on one
// register never lose each other's update.
#include "driver/tests/driverfixture.h"
#include "driver/tests/listbuilder.h"

#include <thread>

namespace drvtest {
namespace {

using namespace drv;

constexpr uint32_t kShared = 0x20;

// register = register OR bit, as one list.
std::vector<ControlItem> SetBitList(uint32_t bit)
{
    CListBuilder list;
    list.Declare(bit);                  // 0
    list.Declare(0);                    // 1
    list.Read(kShared);                 // 2
    list.Move(1, 1, kFormFromRead);     // 3
    list.Or(1, 1, 0);                   // 4
    list.Move(1, 1, kFormToWrite);      // 5
    list.Write(kShared, 0);             // 6
    return list.Items();
}

using AtomicityTest = CDriverFixture;

TEST_F(AtomicityTest, TwoThreadsReadModifyWriteListsLoseNoUpdate)
{
    const DeviceHandle second = OpenDevicePath(kUnit0, true);
    ASSERT_NE(second, kInvalidDeviceHandle);
    // A slow read between each list's read and write makes any interleaving
    // of two lists show up as a lost bit.
    m_card->SetReadDelayMicroseconds(50);
    for (int round = 0; round < 8; ++round) {
        m_card->SetRegister(kShared, 0);
        uint32_t failures = 0;
        auto setBits = [&](DeviceHandle device, uint32_t firstBit) {
            for (uint32_t bit = firstBit; bit < firstBit + 16; ++bit) {
                std::vector<ControlItem> list = SetBitList(1u << bit);
                if (RunList(list, device) != 0)
                    ++failures;
            }
        };
        std::thread low([&] { setBits(m_device, 0); });
        std::thread high([&] { setBits(second, 16); });
        low.join();
        high.join();
        ASSERT_EQ(failures, 0u);
        ASSERT_EQ(m_card->Register(kShared), 0xFFFFFFFFu) << "round " << round;
    }
}

} // namespace
} // namespace drvtest
