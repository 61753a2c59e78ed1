#include "cardlib/tests/cardfixture.h"

#include "cardlib/cardstatus.h"
#include "cardlib/session.h"
#include "platform/beep.h"
#include "platform/trace.h"

#include <algorithm>
#include <cstring>

namespace cardlibtest {

std::vector<drv::ControlItem> ItemsOf(const std::vector<uint8_t>& bytes)
{
    std::vector<drv::ControlItem> items(bytes.size() / sizeof(drv::ControlItem));
    if (!items.empty())
        std::memcpy(items.data(), bytes.data(), items.size() * sizeof(drv::ControlItem));
    return items;
}

std::vector<drv::ControlItem> TextItems(const std::string& text, int items)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(items) * 12, 0);
    std::copy_n(text.begin(), std::min(text.size(), bytes.size()), bytes.begin());
    std::vector<drv::ControlItem> result(static_cast<size_t>(items));
    for (size_t i = 0; i < result.size(); ++i) {
        uint32_t words[3];
        for (int w = 0; w < 3; ++w) {
            const uint8_t* b = &bytes[i * 12 + static_cast<size_t>(w) * 4];
            words[w] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                       uint32_t(b[3]) << 24;
        }
        result[i] = {words[0], words[1], words[2]};
    }
    return result;
}

::testing::AssertionResult SameList(const std::vector<drv::ControlItem>& expected,
                                    const std::vector<drv::ControlItem>& actual)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
               << "list has " << actual.size() << " items, expected " << expected.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        const drv::ControlItem& e = expected[i];
        const drv::ControlItem& a = actual[i];
        if (e.command != a.command || e.address != a.address || e.value != a.value) {
            return ::testing::AssertionFailure()
                   << std::hex << "item " << std::dec << i << std::hex << ": {0x" << a.command
                   << ", 0x" << a.address << ", 0x" << a.value << "}, expected {0x" << e.command
                   << ", 0x" << e.address << ", 0x" << e.value << "}";
        }
    }
    return ::testing::AssertionSuccess();
}

void CCardTest::SetUp()
{
    plat::ClearRecordedBeeps();
    cardlib::g_cardLibProfile = cardlib::kRecordingProfile;
    std::fill(std::begin(g_adwCardStatus), std::end(g_adwCardStatus), 0u);
    drv::ResetDeviceNamespace();
    plat::SetStdOutSink([this](const std::string& text) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stdout += text;
    });
    drv::SetRequestObserver([this](drv::DeviceHandle device, uint32_t code,
                                   const std::vector<uint8_t>& in,
                                   const std::vector<uint8_t>& out) {
        CapturedRequest request{device, code, in, out};
        std::function<void(const CapturedRequest&)> hook;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_requests.push_back(request);
            hook = m_hook;
        }
        if (hook)
            hook(request);
    });
    InstallSimCard(cardsim::SimCardOptions{});
}

void CCardTest::TearDown()
{
    CloseDevice();
    drv::SetRequestObserver({});
    plat::SetStdOutSink({});
    drv::ResetDeviceNamespace();
    m_card.reset();
}

void CCardTest::InstallCard(std::shared_ptr<drv::ICardBackend> backend)
{
    drv::InstallCard(0, std::move(backend));
}

void CCardTest::InstallSimCard(const cardsim::SimCardOptions& options)
{
    m_card = std::make_shared<cardsim::CSimCard>(options);
    InstallCard(m_card);
}

void CCardTest::OpenSession()
{
    ASSERT_EQ(OpenDevice(), 0u);
}

std::vector<CapturedRequest> CCardTest::Requests() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

std::vector<CapturedRequest> CCardTest::Requests(uint32_t code) const
{
    std::vector<CapturedRequest> all = Requests();
    std::vector<CapturedRequest> selected;
    for (CapturedRequest& request : all)
        if (request.code == code)
            selected.push_back(std::move(request));
    return selected;
}

void CCardTest::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_requests.clear();
    m_stdout.clear();
}

void CCardTest::OnRequest(std::function<void(const CapturedRequest&)> hook)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_hook = std::move(hook);
}

std::string CCardTest::StdOutText() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stdout;
}

uint32_t CCardTest::Icsr() const
{
    return m_card->PeekRegister(0x38);
}

} // namespace cardlibtest
