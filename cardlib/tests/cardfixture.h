#pragma once
// A simulated DAVUR1 behind the real driver, a capturing main dialog, and a
// record of every driver request, for the card library's tests.
#include "cardlib/profile.h"
#include "cardlib/testing/capturedlg.h"
#include "cardsim/simcard.h"
#include "driver/device.h"
#include "driver/requests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cardlibtest {

// Command and address words of the expected lists, written out here rather
// than taken from the library, so that the tests check the encoding itself.
constexpr uint32_t kDeclare = 0x00010001;
constexpr uint32_t kDeclAddr = 0x00040001;
constexpr uint32_t kArith = 0x00010003;
constexpr uint32_t kSkip = 0x00010000;
constexpr uint32_t kTrace = 0x0001001A;
constexpr uint32_t kSignal = 0x00010013;

struct CapturedRequest {
    drv::DeviceHandle device;
    uint32_t code;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
};

// The items of a request's list (its output buffer as the caller filled it).
std::vector<drv::ControlItem> ItemsOf(const std::vector<uint8_t>& bytes);

// A trace text in its items: the bytes of text, zero-filled to `items`
// whole items (12 bytes each), without a NUL when the text fills them.
std::vector<drv::ControlItem> TextItems(const std::string& text, int items);

// Compares two lists item by item, naming the first differing item.
::testing::AssertionResult SameList(const std::vector<drv::ControlItem>& expected,
                                    const std::vector<drv::ControlItem>& actual);

class CCardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the card behind VORN0 (before the session opens).
    void InstallCard(std::shared_ptr<drv::ICardBackend> backend);
    // A new simulated card with these options behind VORN0.
    void InstallSimCard(const cardsim::SimCardOptions& options);
    // OpenDevice on the installed card; asserts success.
    void OpenSession();

    // Requests seen since the last ClearRequests (all, or one code's).
    std::vector<CapturedRequest> Requests() const;
    std::vector<CapturedRequest> Requests(uint32_t code) const;
    void ClearRequests();
    // Called for each request before the driver acts on it.
    void OnRequest(std::function<void(const CapturedRequest&)> hook);

    // The card's ICSR (offset 0x38) without side effects.
    uint32_t Icsr() const;

    // Everything written to the standard output since the last ClearRequests.
    std::string StdOutText() const;

    std::shared_ptr<cardsim::CSimCard> m_card;
    cardlib::testing::CCaptureDlg m_dlg;

private:
    mutable std::mutex m_lock;
    std::string m_stdout;
    std::vector<CapturedRequest> m_requests;
    std::function<void(const CapturedRequest&)> m_hook;
};

} // namespace cardlibtest
