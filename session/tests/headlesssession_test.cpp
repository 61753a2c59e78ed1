// The card session without dialogs on the simulated card through the real
// driver: each program's Open sends the same initial words as the program,
// the status reader polls the card's twelve words, Close leaves nothing
// open; without a card the Open fails with OpenDevice's message; and the
// main dialog's fields become messages or are dropped.
#include "session/headlesssession.h"

#include "cardlib/cardstatus.h"
#include "cardlib/intmonitor.h"
#include "cardlib/session.h"
#include "cardsim/simcard.h"
#include "driver/device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Write {
    int mailbox;
    uint32_t value;
    bool operator==(const Write&) const = default;
};

void PrintTo(const Write& w, std::ostream* os)
{
    *os << "mailbox " << w.mailbox << " 0x" << std::hex << w.value;
}

// Control words the card saw (outgoing mailboxes 1, 2 and 4; the status
// requests of mailbox 1 left out).
std::vector<Write> ControlWrites(const cardsim::CSimCard& card)
{
    std::vector<Write> writes;
    for (const cardsim::RegisterWrite& w : card.WriteLog()) {
        if (w.offset == 0x00 && !(w.value & 0x02000000))
            writes.push_back({1, w.value});
        else if (w.offset == 0x04)
            writes.push_back({2, w.value});
        else if (w.offset == 0x0C)
            writes.push_back({4, w.value});
    }
    return writes;
}

struct ProfileCase {
    const char* name;
    const session::SessionProfile& (*profile)();
    std::vector<Write> initialWords;   // as the program's Open sends them
    plat::EventHandle* gate;
};

void PrintTo(const ProfileCase& c, std::ostream* os)
{
    *os << c.name;
}

class CHeadlessOpen : public ::testing::TestWithParam<ProfileCase> {
protected:
    void TearDown() override { drv::ResetDeviceNamespace(); }
};

TEST_P(CHeadlessOpen, SendsTheProgramsInitialWordsPollsTheStatusWordsAndClosesEverything)
{
    const ProfileCase& c = GetParam();
    auto card = std::make_shared<cardsim::CSimCard>();
    drv::InstallCard(0, card);
    std::vector<std::string> messages;
    session::CHeadlessDlg dlg([&](const std::string& line) { messages.push_back(line); });
    {
        session::CHeadlessSession session(c.profile(), dlg);
        std::string failure;
        ASSERT_TRUE(session.Open(&failure)) << failure;
        EXPECT_EQ(g_pMainDlg, &dlg);
        EXPECT_EQ(ControlWrites(*card), c.initialWords);
        EXPECT_EQ(g_pIntMonitor != nullptr, c.profile().Runs(session::OpenStep::StartInterruptMonitor));
        if (c.gate) {
            EXPECT_TRUE(plat::IsEvent(*c.gate));
        }

        ASSERT_TRUE(session.Status().WaitForPollAfter(0, 2000));
        EXPECT_EQ(LoadCardStatus(8), 0x3000012Au) << "the card number, page 3 of mailbox 3";
        const uint64_t polls = session.Status().Polls();
        EXPECT_TRUE(session.Status().WaitForPollAfter(polls, 2000)) << "it polls again";
        EXPECT_NE(dlg.SessionInfo().find("Buffer Size"), std::string::npos);
        session.Close();
        EXPECT_FALSE(session.Status().Running());
    }
    EXPECT_EQ(g_pMainDlg, nullptr);
    EXPECT_EQ(g_pIntMonitor, nullptr);
    EXPECT_EQ(g_hStatusEvent, 0u);
    if (c.gate) {
        EXPECT_EQ(*c.gate, 0u);
    }
    EXPECT_EQ(messages, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CHeadlessOpen,
    ::testing::Values(
        ProfileCase{"Record", &session::RecordSessionProfile,
                    {{2, 0x01000240}, {2, 0x00000080}, {4, 0x0000081F}, {4, 0x0000081F},
                     {2, 0x01000080}, {2, 0x01000280}, {2, 0x010002C0}, {2, 0x01000283}},
                    &g_hRecordEvent},
        ProfileCase{"Command", &session::CommandSessionProfile,
                    {{2, 0x01000040}, {2, 0x00000280}, {4, 0x00000820}, {4, 0x00000820},
                     {2, 0x01000280}, {2, 0x01000280}, {2, 0x010002C0}, {2, 0x01000283}},
                    nullptr}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST(CHeadlessSession, WithoutACardOpenFailsWithOpenDevicesMessageAndLeavesNothingOpen)
{
    drv::ResetDeviceNamespace();
    session::CHeadlessDlg dlg([](const std::string&) {});
    session::CHeadlessSession session(session::RecordSessionProfile(), dlg);
    std::string failure;
    EXPECT_FALSE(session.Open(&failure));
    EXPECT_EQ(failure, "Could not open DAVUR1 Device 2");
    EXPECT_FALSE(session.IsOpen());
    EXPECT_EQ(g_pMainDlg, nullptr);
    EXPECT_EQ(g_pIntMonitor, nullptr);
    EXPECT_EQ(g_hRecordEvent, 0u);
    for (drv::DeviceHandle handle : {g_hDevice, g_hStatusDevice, g_hIntDevice, g_hDmaDevice})
        EXPECT_TRUE(handle == drv::kInvalidDeviceHandle || handle == 0) << "no device handle open: " << handle;
}

TEST(CHeadlessDlg, ErrorLineBecomesOneMessageEachTimeItChangesAndTheLiveFieldsAreDropped)
{
    std::vector<std::string> messages;
    session::CHeadlessDlg dlg([&](const std::string& line) { messages.push_back(line); });
    dlg.SetFieldText(IDC_ERRORLINE, "Buffer Transfer: Timeout 258");
    dlg.SetFieldText(IDC_ERRORLINE, "Buffer Transfer: Timeout 258");
    dlg.SetFieldText(IDC_MESSAGE, "66560");
    dlg.SetFieldText(IDC_HEARTBEAT, "tick");
    dlg.SetFieldText(IDC_DUMP, "ICSR 00000000");
    dlg.SetFieldText(IDC_SESSIONINFO, "Version 1 - 2\r\nBuffer Size 65536\r\n");
    dlg.SetFieldText(IDC_ERRORLINE, "Buffer: DMA write complete failed");
    EXPECT_EQ(messages, (std::vector<std::string>{"Buffer Transfer: Timeout 258", "Buffer: DMA write complete failed"}));
    EXPECT_EQ(dlg.ErrorCount(), 3);
    EXPECT_EQ(dlg.SessionInfoLastLine(), "Buffer Size 65536");
}

} // namespace
