// The register snapshot and its 23-line dump.
#include "cardlib/tests/dmafixture.h"

#include "cardlib/amcc.h"
#include "cardlib/cardstatus.h"
#include "cardlib/regdump.h"
#include "cardlib/session.h"
#include "platform/beep.h"

namespace cardlibtest {
namespace {

class RegDumpTest : public CSessionTest {};

TEST_F(RegDumpTest, SnapshotListReadsElevenRegistersOnTheStatusHandle)
{
    uint32_t image[kRegisterImageWords];
    std::fill(std::begin(image), std::end(image), 0xDEADBEEFu);
    ASSERT_EQ(WriteMailBox(1, 0x11), 0u);
    ASSERT_EQ(WriteMailBox(2, 0x22), 0u);
    ASSERT_EQ(WriteMailBox(3, 0x33), 0u);
    ASSERT_EQ(WriteMailBox(4, 0x44), 0u);
    EnableAmccInterrupts(0x5F00);
    ClearRequests();

    ASSERT_EQ(GetAmccRegisters(image), 0u);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].device, g_hStatusDevice);
    std::vector<drv::ControlItem> expected(15, drv::ControlItem{0x00010001, 0x00040001, 0});
    const uint32_t reads[][2] = {{0x34, 12}, {0x00, 0}, {0x04, 1}, {0x08, 2},   {0x0C, 3}, {0x24, 8},
                                 {0x28, 9},  {0x2C, 10}, {0x30, 11}, {0x38, 13}, {0x3C, 14}};
    for (const auto& read : reads) {
        expected.push_back({3, read[0], 0});
        expected.push_back({0x00010003, 0x000D0000 | read[1], (read[1] << 16) | 0x4000});
    }
    EXPECT_TRUE(SameList(expected, ItemsOf(requests[0].out)));

    EXPECT_EQ(image[0], 0x11u);
    EXPECT_EQ(image[1], 0x22u);
    EXPECT_EQ(image[2], 0x33u);
    EXPECT_EQ(image[3], 0x44u);
    for (int k = 4; k <= 8; ++k)
        EXPECT_EQ(image[k], 0xDEADBEEFu) << "word " << k << " is never written";
    EXPECT_EQ(image[14], m_card->PeekRegister(0x38));
    EXPECT_EQ(image[15], m_card->PeekRegister(0x3C));
    EXPECT_EQ(image[13], m_card->PeekRegister(0x34));
}

const uint32_t kImage[kRegisterImageWords] = {0x1,        0x2,        0x3,        0xABCDEF01, 0, 0, 0,
                                              0,          0,          0x12345678, 0x10000,    0x9,
                                              0xA,        0x00F0000F, 0x5F00,     0xE4};

const char kDumpHead[] =
    "OutgoingMailbox1 - 00000001\r\n"
    "OutgoingMailbox2 - 00000002\r\n"
    "OutgoingMailbox3 - 00000003\r\n"
    "OutgoingMailbox4 - ABCDEF01\r\n"
    "MasterWriteAddress - 12345678\r\n"
    "MasterWriteTransferCount - 00010000\r\n"
    "MasterReadAddress - 00000009\r\n"
    "MasterReadTransferCount - 0000000A\r\n";

const char kDumpTail[] =
    "InterruptControlStatus- 00005F00\r\n"
    "BusMasterControlStatus - 000000E4\r\n"
    "IncomingMailbox1,0 - 00000100\r\n"
    "IncomingMailbox2,0 - 00000101\r\n"
    "IncomingMailbox2,1 - 10000102\r\n"
    "IncomingMailbox2,2 - 20000103\r\n"
    "IncomingMailbox2,3 - 30000104\r\n"
    "IncomingMailbox3,0 - 00000105\r\n"
    "IncomingMailbox3,1 - 10000106\r\n"
    "IncomingMailbox3,2 - 20000107\r\n"
    "IncomingMailbox3,3 - 3000012A\r\n"
    "IncomingMailbox3,4 - 40000109\r\n"
    "IncomingMailbox3,5 - 5100028B\r\n"
    "IncomingMailbox4,0 - 0000010B\r\n";

struct DumpCase {
    const char* name;
    cardlib::CardLibProfile profile;
    const char* mailboxStatusLine;
};

class DumpTest : public RegDumpTest, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(DumpTest, DumpHasTwentyThreeLines)
{
    cardlib::g_cardLibProfile = GetParam().profile;
    const uint32_t status[kCardStatusWords] = {0x100,      0x101,      0x10000102, 0x20000103,
                                               0x30000104, 0x105,      0x10000106, 0x20000107,
                                               0x3000012A, 0x40000109, 0x5100028B, 0x10B};
    std::copy(std::begin(status), std::end(status), std::begin(g_adwCardStatus));
    DumpRegisters(kImage);
    const std::string expected =
        std::string(kDumpHead) + GetParam().mailboxStatusLine + kDumpTail;
    EXPECT_EQ(m_dlg.Texts(IDC_DUMP), std::vector<std::string>{expected});

    size_t lines = 0;
    for (size_t at = expected.find("\r\n"); at != std::string::npos; at = expected.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 23u);
    EXPECT_EQ(expected.substr(expected.size() - 2), "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, DumpTest,
    ::testing::Values(DumpCase{"RecordAndReplay", cardlib::kRecordingProfile,
                               "MailboxStatus        - 00F0000F\r\n"},
                      DumpCase{"InterruptAndCommand", cardlib::kTestAndCommandProfile,
                               "MailboxStatus - 00F0000F\r\n"}),
    [](const ::testing::TestParamInfo<DumpCase>& info) { return info.param.name; });

TEST_F(RegDumpTest, SnapshotShowsTheDumpOrBeepsAndKeepsIt)
{
    ASSERT_EQ(SnapshotRegisters(), 0u);
    ASSERT_EQ(m_dlg.Texts(IDC_DUMP).size(), 1u);
    EXPECT_TRUE(plat::RecordedBeeps().empty());

    m_card->SetRefusedRequestError(5);
    EXPECT_EQ(SnapshotRegisters(), 5u);
    EXPECT_EQ(SnapshotRegisters(), 5u);
    m_card->SetRefusedRequestError(0);
    EXPECT_EQ(m_dlg.Texts(IDC_DUMP).size(), 1u) << "the last good dump stays";
    EXPECT_EQ(m_dlg.Texts(IDC_ERRORLINE),
              (std::vector<std::string>{"GetAmccRegisters() failed :  5",
                                        "GetAmccRegisters() failed :  5"}));
    const auto beeps = plat::RecordedBeeps();
    ASSERT_EQ(beeps.size(), 2u) << "one beep per failed poll";
    EXPECT_EQ(beeps[0].frequency, 500u);
    EXPECT_EQ(beeps[0].durationMs, 200u);
}

TEST_F(RegDumpTest, FailedReadLeavesTheImage)
{
    uint32_t image[kRegisterImageWords];
    std::fill(std::begin(image), std::end(image), 0x5Au);
    m_card->SetRefusedRequestError(5);
    EXPECT_EQ(GetAmccRegisters(image), 5u);
    m_card->SetRefusedRequestError(0);
    for (uint32_t word : image)
        EXPECT_EQ(word, 0x5Au);
}

} // namespace
} // namespace cardlibtest
