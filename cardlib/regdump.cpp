#include "cardlib/regdump.h"

#include "cardlib/amcc.h"
#include "cardlib/cardstatus.h"
#include "cardlib/maindlg.h"
#include "cardlib/profile.h"
#include "cardlib/reglist.h"
#include "cardlib/report.h"
#include "cardlib/session.h"
#include "platform/beep.h"
#include "platform/lasterror.h"

#include <cstdio>

namespace {

// Register read into each variable, in the order of the list.
struct RegisterRead {
    uint32_t offset;
    int variable;
};
constexpr RegisterRead kReads[] = {
    {amcc::MailboxStatus, 12},
    {amcc::OutgoingMailbox1, 0},
    {amcc::OutgoingMailbox2, 1},
    {amcc::OutgoingMailbox3, 2},
    {amcc::OutgoingMailbox4, 3},
    {amcc::MasterWriteAddress, 8},
    {amcc::MasterWriteTransferCount, 9},
    {amcc::MasterReadAddress, 10},
    {amcc::MasterReadTransferCount, 11},
    {amcc::InterruptControlStatus, 13},
    {amcc::BusMasterControlStatus, 14},
};

uint32_t g_adwRegisterImage[kRegisterImageWords] = {};

} // namespace

uint32_t GetAmccRegisters(uint32_t image[kRegisterImageWords])
{
    cardlib::CRegList list;
    for (int i = 0; i < 15; ++i)
        list.Declare(0);
    for (const RegisterRead& read : kReads) {
        list.Read(read.offset);
        list.MoveFromRead(read.variable);
    }
    if (!cardlib::SendList(g_hStatusDevice, list.Items())) {
        const uint32_t error = plat::GetLastError();
        cardlib::ShowError(cardlib::FormatText("GetAmccRegisters() failed :  %d",
                                               static_cast<int>(error)));
        return error;
    }
    for (int i = 0; i < 4; ++i)
        image[i] = list.Variable(i);
    for (int i = 8; i < 15; ++i)
        image[i + 1] = list.Variable(i);
    return 0;
}

std::string FormatRegisterDump(const uint32_t image[kRegisterImageWords])
{
    using cardlib::FormatText;
    std::string text;
    text += FormatText("OutgoingMailbox1 - %.8X\r\n", image[0]);
    text += FormatText("OutgoingMailbox2 - %.8X\r\n", image[1]);
    text += FormatText("OutgoingMailbox3 - %.8X\r\n", image[2]);
    text += FormatText("OutgoingMailbox4 - %.8X\r\n", image[3]);
    text += FormatText("MasterWriteAddress - %.8X\r\n", image[9]);
    text += FormatText("MasterWriteTransferCount - %.8X\r\n", image[10]);
    text += FormatText("MasterReadAddress - %.8X\r\n", image[11]);
    text += FormatText("MasterReadTransferCount - %.8X\r\n", image[12]);
    text += FormatText(cardlib::g_cardLibProfile.mailboxStatusOneBlank
                           ? "MailboxStatus - %.8X\r\n"
                           : "MailboxStatus        - %.8X\r\n",
                       image[13]);
    text += FormatText("InterruptControlStatus- %.8X\r\n", image[14]);
    text += FormatText("BusMasterControlStatus - %.8X\r\n", image[15]);
    text += FormatText("IncomingMailbox1,0 - %.8X\r\n", LoadCardStatus(0));
    for (int page = 0; page < 4; ++page)
        text += FormatText("IncomingMailbox2,%d - %.8X\r\n", page, LoadCardStatus(1 + page));
    for (int page = 0; page < 6; ++page)
        text += FormatText("IncomingMailbox3,%d - %.8X\r\n", page, LoadCardStatus(5 + page));
    text += FormatText("IncomingMailbox4,0 - %.8X\r\n", LoadCardStatus(11));
    return text;
}

void DumpRegisters(const uint32_t image[kRegisterImageWords])
{
    cardlib::ShowField(IDC_DUMP, FormatRegisterDump(image));
}

uint32_t SnapshotRegisters()
{
    const uint32_t error = GetAmccRegisters(g_adwRegisterImage);
    if (error != 0) {
        plat::Beep(500, 200);
        return error;
    }
    DumpRegisters(g_adwRegisterImage);
    return 0;
}
