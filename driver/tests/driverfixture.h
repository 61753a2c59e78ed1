#pragma once
// A fresh device namespace with the fake card behind "\\.\VORN0" and one
// open handle, plus helpers that send requests and give the error number.
#include "driver/device.h"
#include "driver/requests.h"
#include "driver/tests/fakecard.h"
#include "platform/lasterror.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace drvtest {

constexpr const char* kUnit0 = "\\\\.\\VORN0";

class CDriverFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        drv::ResetDeviceNamespace();
        drv::SetTraceLevel(1);
        m_card = std::make_shared<CFakeCard>();
        drv::InstallCard(0, m_card);
        m_device = drv::OpenDevicePath(kUnit0, true);
        ASSERT_NE(m_device, drv::kInvalidDeviceHandle);
    }

    void TearDown() override
    {
        drv::ResetDeviceNamespace();
        drv::SetTraceLevel(1);
    }

    // 0 on success, else the last error of the failed request.
    static uint32_t Request(drv::DeviceHandle device, uint32_t code, const void* in, uint32_t inSize,
                            void* out, uint32_t outSize)
    {
        plat::SetLastError(0);
        uint32_t returned = 0;
        if (drv::DeviceIoControl(device, code, in, inSize, out, outSize, &returned))
            return 0;
        return plat::GetLastError();
    }

    uint32_t RunList(std::vector<drv::ControlItem>& items, drv::DeviceHandle device = 0)
    {
        return Request(device != 0 ? device : m_device, drv::kIoctlProcessList, nullptr, 0, items.data(),
                       static_cast<uint32_t>(items.size() * sizeof(drv::ControlItem)));
    }

    uint32_t InstallInterruptList(std::vector<drv::ControlItem>& items, drv::DeviceHandle device = 0)
    {
        return Request(device != 0 ? device : m_device, drv::kIoctlSetInterruptList, nullptr, 0,
                       items.data(), static_cast<uint32_t>(items.size() * sizeof(drv::ControlItem)));
    }

    uint32_t StopInterrupts(drv::DeviceHandle device = 0)
    {
        drv::ControlItem item{drv::kCmdStopInterrupts, 0, 0};
        drv::ControlItem out{};
        return Request(device != 0 ? device : m_device, drv::kIoctlSingleItem, &item, sizeof(item), &out,
                       sizeof(out));
    }

    std::shared_ptr<CFakeCard> m_card;
    drv::DeviceHandle m_device = drv::kInvalidDeviceHandle;
};

} // namespace drvtest
