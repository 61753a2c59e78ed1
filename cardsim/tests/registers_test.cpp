// The controller's registers as the host sees them: configuration, reset
// values, write-1-to-clear, the interrupt line, mailbox flags, MCSR resets,
// the DMA engines' registers, the register log.
#include "cardsim/tests/cardfixture.h"
#include "platform/testing/scratchfolder.h"
#include "platform/testing/tracecapture.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace cardsim::test {
namespace {

using RegistersTest = CardFixture;

TEST_F(RegistersTest, ConfigurationHasTheRegisterBlockFirstAndSomeEmptyRanges) {
    drv::CardConfiguration config = card->Configuration();
    EXPECT_NE(config.version1 | config.version2, 0);
    EXPECT_EQ(config.portStart[0], card->RegisterBase());
    EXPECT_EQ(config.portLength[0], 64u);
    // The loop starts at 1 because port range 0 is the register block checked above. Memory range
    // 0 is therefore counted separately at the end, and only as a used one: if it is empty, that
    // does not help the emptyMem check.
    int emptyPorts = 0, usedPorts = 0, emptyMem = 0, usedMem = 0;
    for (int i = 1; i < 6; ++i) {
        (config.portLength[i] ? usedPorts : emptyPorts)++;
        (config.memLength[i] ? usedMem : emptyMem)++;
    }
    EXPECT_GT(usedPorts, 0);
    EXPECT_GT(emptyPorts, 0);
    EXPECT_GT(emptyMem, 0);
    EXPECT_GT(usedMem + (config.memLength[0] ? 1 : 0), 0);
}

// One register and what the host must read there on a card the test itself has not written to.
struct ResetValue {
    uint32_t offset;
    uint32_t value;
};

void PrintTo(const ResetValue& c, std::ostream* os) { *os << "offset " << c.offset; }

class ResetValueTest : public CardFixture, public ::testing::WithParamInterface<ResetValue> {};

TEST_P(ResetValueTest, ReadsItsResetValue) {
    EXPECT_EQ(Rd(GetParam().offset), GetParam().value) << "offset 0x" << std::hex << GetParam().offset;
}

INSTANTIATE_TEST_SUITE_P(Registers, ResetValueTest,
                         ::testing::Values(ResetValue{kOutgoingMailbox1, 0}, ResetValue{kOutgoingMailbox4, 0},
                                           ResetValue{kIncomingMailbox1, 0}, ResetValue{kIncomingMailbox4, 0},
                                           ResetValue{kFifoPort, 0}, ResetValue{kMasterWriteAddress, 0},
                                           ResetValue{kMasterWriteTransferCount, 0},
                                           ResetValue{kMasterReadAddress, 0},
                                           ResetValue{kMasterReadTransferCount, 0}, ResetValue{kMailboxStatus, 0},
                                           ResetValue{kInterruptControlStatus, 0},
                                           ResetValue{kBusMasterControlStatus, mcsr::kResetValue}),
                         [](const auto& info) {
                             char name[16];
                             // Two hex digits hold every offset in the list, so the bus master
                             // control register at 0x3C becomes "Offset3C". The names must differ
                             // from each other and hold only letters, digits or underscores for
                             // the test framework to accept them.
                             std::snprintf(name, sizeof name, "Offset%02X", unsigned(info.param.offset));
                             return std::string(name);
                         });

TEST_F(RegistersTest, UnknownAddressesAreTracedReadZeroAndIgnoreWrites) {
    {
        // The capture lives only in this inner block, so it sees just the one write and three
        // reads below. Four lines means one trace for each access, reads and writes alike.
        plat::testing::CTraceCapture traces;
        card->WritePort(0x1234, 0xDEADBEEF);
        EXPECT_EQ(card->ReadPort(0x1234), 0u);
        EXPECT_EQ(card->ReadPort(base + 0x41), 0u);   // just past the register block
        EXPECT_EQ(card->ReadPort(base + 0x02), 0u);   // not on a register boundary
        EXPECT_EQ(traces.Lines().size(), 4u);
    }
    EXPECT_TRUE(card->WriteLog().empty());
    // The pass-through range keeps what is written there.
    drv::CardConfiguration config = card->Configuration();
    // Unlike the unknown addresses above, port range 1 is claimed by the card, so a write there
    // must read back.
    card->WritePort(config.portStart[1] + 8, 0x5A5A5A5A);
    EXPECT_EQ(card->ReadPort(config.portStart[1] + 8), 0x5A5A5A5Au);
}

TEST_F(RegistersTest, IcsrStatusIsWriteOneToClearAndTheTopByteIsKept) {
    // 0x1F00 is the enable bit 0x1000 plus the selection of mailbox 4, byte 3, the same byte the
    // card writes next. The top byte 0xA5 is a marker that has to survive the writes that follow.
    Wr(kInterruptControlStatus, 0xA5000000 | 0x1F00);
    card->CardWriteIncomingMailboxByte(4, 3, 0x14);   // raises status 17
    ASSERT_EQ(Rd(kInterruptControlStatus) & icsr::kStatusMask, icsr::kInMailboxStatus);

    // Writing 0 into the status bit (as EnableAmccInterrupts does) keeps it.
    EnableInterrupts(0x1F00);
    // The asserted bit was not written by the host; it reads 1 while an enabled status is pending.
    // That is why it is gone again, without being cleared itself, once the status is cleared
    // below.
    EXPECT_EQ(Rd(kInterruptControlStatus), 0xA5000000 | icsr::kInterruptAsserted | icsr::kInMailboxStatus | 0x1F00);
    // Writing 1 clears it; the top byte stays as written.
    Wr(kInterruptControlStatus, 0xA5000000 | icsr::kInMailboxStatus | 0x1F00);
    EXPECT_EQ(Rd(kInterruptControlStatus), 0xA5001F00u);
    // The interrupt service list's write-back never loses the top byte.
    card->CardWriteIncomingMailboxByte(4, 3, 0x14);
    EXPECT_EQ(Acknowledge(), icsr::kInMailboxStatus);
    EXPECT_EQ(Rd(kInterruptControlStatus), 0xA5001F00u);
    // Reserved bits read 0.
    Wr(kInterruptControlStatus, 0x004020E0);
    // The written value has 0 in the top byte and in the enable bits, so the 0xA5 marker and
    // 0x1F00 are replaced, and the bits that were set (22, 13 and 7 to 5) must not stick.
    EXPECT_EQ(Rd(kInterruptControlStatus), 0u);
}

TEST_F(RegistersTest, InterruptLineIsAssertedWhilePendingAndEnabled) {
    // The status is latched only if the selection is enabled when the byte arrives. Enabling
    // afterwards does not bring this write back, so the same byte has to be written again below to
    // raise the line.
    card->CardWriteIncomingMailboxByte(4, 3, 0x14);   // interrupt off: no status
    EXPECT_FALSE(host.Line());
    EnableInterrupts(0x1F00);
    card->CardWriteIncomingMailboxByte(4, 3, 0x14);
    EXPECT_TRUE(host.Line());
    EXPECT_TRUE(Rd(kInterruptControlStatus) & icsr::kInterruptAsserted);

    EnableInterrupts(0x0F00);   // enable off: pending stays, line drops
    EXPECT_FALSE(host.Line());
    EXPECT_TRUE(Rd(kInterruptControlStatus) & icsr::kInMailboxStatus);
    EnableInterrupts(0x1F00);   // a level, not an edge: back on at once
    EXPECT_TRUE(host.Line());
    Acknowledge();
    EXPECT_FALSE(host.Line());
    EXPECT_FALSE(card->InterruptLine());
    // The list begins with a low level from before the first assertion, then follows the steps: up
    // at the second mailbox write, down at 0x0F00, up at 0x1F00, down at the acknowledge. An exact
    // match also shows that no level is handed over twice in a row.
    EXPECT_EQ(host.LineChanges(), (std::vector<bool>{false, true, false, true, false}));
}

struct MailboxSelect {
    // Bit 12 enables, bits 10-11 hold the mailbox number less one, and bits 8-9 the byte. 0x1500
    // has bits 12, 10 and 8 set: enabled, mailbox 2, byte 1.
    uint32_t enables;
    int mailbox;
    int byte;
    bool raises;
};

void PrintTo(const MailboxSelect& c, std::ostream* os) { *os << "mailbox " << c.mailbox << " byte " << c.byte; }

class IncomingSelectTest : public CardFixture, public ::testing::WithParamInterface<MailboxSelect> {};

TEST_P(IncomingSelectTest, OnlyTheSelectedByteRaisesTheIncomingStatus) {
    const MailboxSelect& c = GetParam();
    EnableInterrupts(c.enables);
    card->CardWriteIncomingMailboxByte(c.mailbox, c.byte, 0x55);
    // The status bit and the line are checked separately, so a write to a byte that is not
    // selected must leave both low, not just the line.
    EXPECT_EQ((Rd(kInterruptControlStatus) & icsr::kInMailboxStatus) != 0, c.raises);
    EXPECT_EQ(host.Line(), c.raises);
}

INSTANTIATE_TEST_SUITE_P(Select, IncomingSelectTest,
                         ::testing::Values(MailboxSelect{0x1F00, 4, 3, true}, MailboxSelect{0x1F00, 4, 0, false},
                                           MailboxSelect{0x1F00, 4, 2, false}, MailboxSelect{0x1F00, 1, 3, false},
                                           MailboxSelect{0x0F00, 4, 3, false},   // not enabled
                                           MailboxSelect{0x1000, 1, 0, true}, MailboxSelect{0x1500, 2, 1, true}),
                         [](const auto& info) {
                             const MailboxSelect& c = info.param;
                             // The enables belong in the name because mailbox 4, byte 3 occurs
                             // twice, once enabled and once not; without them the two names would
                             // clash. They appear in decimal, so 0x1F00 reads as 7936.
                             return "Enables" + std::to_string(c.enables) + "Mailbox" + std::to_string(c.mailbox) +
                                    "Byte" + std::to_string(c.byte);
                         });

TEST_F(RegistersTest, OutgoingInterruptWhenTheCardTakesTheSelectedMailbox) {
    // The outgoing selection has the layout of the incoming one, eight bits lower: bit 4 enables,
    // bits 2-3 hold the mailbox less one, and bits 0-1 the byte. The write to mailbox 1 below
    // therefore raises nothing.
    EnableInterrupts(0x10 | 0x4);   // mailbox 2, byte 0
    WriteMailbox(1, 0x100);
    EXPECT_FALSE(Rd(kInterruptControlStatus) & icsr::kOutMailboxStatus);
    WriteMailbox(2, kIdleControl2);
    EXPECT_TRUE(Rd(kInterruptControlStatus) & icsr::kOutMailboxStatus);
    EXPECT_TRUE(host.Line());
    EXPECT_EQ(Rd(kOutgoingMailbox2), kIdleControl2);   // the host reads back what it wrote
}

TEST_F(RegistersTest, MailboxStatusFlagsFollowCardWritesAndHostReads) {
    card->CardWriteIncomingMailbox(2, 0x12345678);
    card->CardWriteIncomingMailboxByte(4, 3, 0x14);
    // Each mailbox byte has its own full flag, the incoming ones in the upper half of the
    // register. Mailbox 4, byte 3 is the last of the sixteen and so bit 31, and a single-byte
    // write sets that flag alone.
    EXPECT_EQ(Rd(kMailboxStatus), IncomingFullFlags(2) | 0x80000000u);
    WriteMailbox(1, 0x100);   // the card takes outgoing words at once
    EXPECT_EQ(Rd(kMailboxStatus) & 0xFFFF, 0u);
    // A host read empties the mailbox and clears its flags; those of mailbox 4 stay, because only
    // mailbox 2 was read.
    EXPECT_EQ(ReadMailbox(2), 0x12345678u);
    EXPECT_EQ(Rd(kMailboxStatus), 0x80000000u);
    EXPECT_EQ(card->PeekRegister(kIncomingMailbox4), 0x14000000u);   // a peek clears nothing
    EXPECT_EQ(Rd(kMailboxStatus), 0x80000000u);
    Wr(kBusMasterControlStatus, mcsr::kMailboxFlagReset);
    EXPECT_EQ(Rd(kMailboxStatus), 0u);
    EXPECT_EQ(ReadMailbox(4), 0x14000000u);   // contents stay
}

TEST_F(RegistersTest, FullResetClearsAddOnLogicFifosAndFlagsFifoResetOnlyTheFifos) {
    Control2(kIdleControl2);
    WriteMailbox(4, 0x81F);
    // This gives the FIFO reset something to clear. The assertion after it makes sure the FIFO
    // really holds the word, or the later check for empty would prove nothing.
    Wr(kFifoPort, 0x11111111);
    card->CardWriteIncomingMailbox(1, 7);
    ASSERT_FALSE(Rd(kBusMasterControlStatus) & mcsr::kHostToCardFifoEmpty);

    Wr(kBusMasterControlStatus, 0x06000000);   // FIFOs only
    EXPECT_TRUE(Rd(kBusMasterControlStatus) & mcsr::kHostToCardFifoEmpty);
    EXPECT_EQ(card->ControlWord(2), kIdleControl2);
    EXPECT_EQ(card->ControlWord(4), 0x81Fu);
    // The flag still standing comes from the card's write to incoming mailbox 1, which nobody has
    // read.
    EXPECT_NE(Rd(kMailboxStatus), 0u);

    Wr(kFifoPort, 0x22222222);
    // 0x0F000000 is the FIFO reset 0x06000000 plus the bits for add-on logic and mailbox flags.
    // Control words 2 and 4 held values until here, so reading 0 below shows that this write
    // cleared them.
    Wr(kBusMasterControlStatus, 0x0F000000);   // add-on logic, FIFOs, mailbox flags
    Wr(kBusMasterControlStatus, 0);
    EXPECT_EQ(Rd(kBusMasterControlStatus), mcsr::kResetValue);
    EXPECT_EQ(card->ControlWord(1), 0u);
    EXPECT_EQ(card->ControlWord(2), 0u);
    EXPECT_EQ(card->ControlWord(4), 0u);
    EXPECT_EQ(Rd(kMailboxStatus), 0u);
}

TEST_F(RegistersTest, CompletedEngineClearsItsStartBitCountIsZeroAddressAdvanced) {
    // Eight words are 32 bytes, already waiting in the FIFO before the engine starts. They have to
    // leave the card ahead of the 64 bytes fetched by DMA, which puts the first 0x5A at output
    // offset 32.
    for (uint32_t i = 0; i < 8; ++i)
        Wr(kFifoPort, 0xC0DE0000 + i);
    Control2(0x20 | 0x4);   // FIFO_WRITE, stream A
    EnableInterrupts(0x8000);
    std::memset(host.Memory() + 0x100, 0x5A, 64);
    // Host to card is a read from the bus master's side, so this transfer is checked in the master
    // read registers. The address ends at 0x100 + 64 = 0x140 beyond the bus base.
    EXPECT_TRUE(DmaWrite(64, CFakeHost::kBusBase + 0x100));
    EXPECT_EQ(Rd(kMasterReadTransferCount), 0u);
    EXPECT_EQ(Rd(kMasterReadAddress), CFakeHost::kBusBase + 0x140);
    EXPECT_FALSE(Rd(kBusMasterControlStatus) & mcsr::kReadTransferEnable);
    std::vector<uint8_t> out = card->OutputBytes(0);
    ASSERT_EQ(out.size(), 32u + 64u);   // the FIFO's words first, then the block
    uint32_t first;
    std::memcpy(&first, out.data(), 4);
    EXPECT_EQ(first, 0xC0DE0000u);
    EXPECT_EQ(out[32], 0x5A);
}

TEST_F(RegistersTest, StartBitWhileRunningDoesNotRestartAndClearStops) {
    Wr(kMasterWriteAddress, CFakeHost::kBusBase);
    Wr(kMasterWriteTransferCount, 0x100);
    // 0x400 is the start bit for card to host. Nothing is recording, so the engine stays enabled
    // with its count untouched.
    Wr(kBusMasterControlStatus, 0x400);
    card->Advance(1000);   // no data: the engine waits
    EXPECT_TRUE(Rd(kBusMasterControlStatus) & mcsr::kWriteTransferEnable);
    // The other direction's start keeps bits 8-15: the first engine runs on.
    Wr(kBusMasterControlStatus, (Rd(kBusMasterControlStatus) & 0xFF00) | 0x4000);
    EXPECT_TRUE(Rd(kBusMasterControlStatus) & mcsr::kWriteTransferEnable);
    // A count still at 0x100 shows that the second start neither moved data nor disturbed the
    // waiting transfer.
    EXPECT_EQ(Rd(kMasterWriteTransferCount), 0x100u);
    Wr(kBusMasterControlStatus, 0);
    card->Advance(1000);
    EXPECT_EQ(Rd(kBusMasterControlStatus) & (mcsr::kWriteTransferEnable | mcsr::kReadTransferEnable), 0u);
    EXPECT_EQ(Rd(kInterruptControlStatus) & icsr::kStatusMask, 0u);   // stopped, not completed
}

struct AbortCase {
    bool cardToHost;
    uint32_t address;
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << "address " << c.address; }

class DmaAbortTest : public CardFixture, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(DmaAbortTest, BusAddressOutsideHostMemoryAbortsWithoutTouchingIt) {
    const AbortCase& c = GetParam();
    // The whole host memory is copied so that a stray write anywhere in it shows up in the
    // comparison at the end.
    std::vector<uint8_t> before(host.Memory(), host.Memory() + host.Size());
    StartRecording();
    // The stream needs some words in store: with none, a card-to-host engine would just wait for
    // data, and the bad address would not be put to the test.
    card->Advance(MicrosecondsFor(1000));
    Control2(cw2 | (c.cardToHost ? 0x14u : 0x24u));
    bool completed = c.cardToHost ? DmaRead(0x1000, c.address) : DmaWrite(0x1000, c.address);
    EXPECT_FALSE(completed);
    // The names again take the bus master's side: card to host ends in the write abort, host to
    // card in the read abort. The exact comparison also rules out a completion status beside it.
    uint32_t expected = c.cardToHost ? icsr::kWriteAbortStatus : icsr::kReadAbortStatus;
    EXPECT_EQ(Rd(kInterruptControlStatus) & icsr::kStatusMask, expected);
    EXPECT_TRUE(host.Line());   // aborts interrupt whatever the enables say
    EXPECT_EQ(Rd(kBusMasterControlStatus) & (mcsr::kWriteTransferEnable | mcsr::kReadTransferEnable), 0u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), host.Memory()));
    EXPECT_TRUE(card->OutputBytes(0).empty());
}

// Each direction gets an address below the memory and one that starts inside but runs out: 0xFF800
// + 0x1000 = 0x100800, beyond the default size of 0x100000. In the second case even the 0x800
// bytes that would fit must stay unwritten.
INSTANTIATE_TEST_SUITE_P(Aborts, DmaAbortTest,
                         ::testing::Values(AbortCase{true, 0x1000}, AbortCase{true, CFakeHost::kBusBase + 0xFF800},
                                           AbortCase{false, 0x1000},
                                           AbortCase{false, CFakeHost::kBusBase + 0xFF800}),
                         [](const auto& info) {
                             return std::string(info.param.cardToHost ? "CardToHost" : "HostToCard") +
                                    (info.param.address < CFakeHost::kBusBase ? "BelowMemory" : "PastTheEnd");
                         });

// A card that also logs its register writes to a file in a folder of the
// test's own (VORN_SIM_LOG); making the card again closes the file.
class RegisterLogTest : public RegistersTest {
protected:
    // This replaces the fixture's own setup instead of extending it: the card is made here, once
    // the folder for its log exists.
    void SetUp() override {
        m_folder = plat::testing::MakeScratchFolder("vorn-cardsim-log");
        ASSERT_FALSE(m_folder.empty());
        SimCardOptions options = DeterministicOptions();
        options.logPath = LogPath();
        Make(options);
    }
    void TearDown() override {
        // The fixture is torn down first, and the folder that holds the log file is removed last.
        RegistersTest::TearDown();
        plat::testing::RemoveScratchFolder(m_folder);
    }
    std::string LogPath() const { return m_folder + "/registers.log"; }

private:
    std::string m_folder;
};

TEST_F(RegisterLogTest, LogFileHasOneLinePerHostRegisterWrite) {
    WriteMailbox(2, 0x01000240);
    Wr(kInterruptControlStatus, 0x5F00);
    Rd(kIncomingMailbox1);             // reads are not logged
    card->WritePort(0x1234, 1);        // nor writes outside the register block
    Wr(kBusMasterControlStatus, 0x0F000000);
    Make(DeterministicOptions());      // closes the file

    std::ifstream in(LogPath());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each line holds the offset in two hex digits and the value in eight. Comparing the whole
    // text also shows that nothing else was written to the registers before the first mailbox
    // write.
    EXPECT_EQ(text, "W 04 01000240\nW 38 00005F00\nW 3C 0F000000\n");
}

TEST_F(RegistersTest, WriteLogAndMailboxWritesKeepTheOrder) {
    WriteMailbox(2, 1);
    WriteMailbox(1, 0x2000000);
    WriteMailbox(2, 2);
    std::vector<RegisterWrite> log = card->WriteLog();
    ASSERT_EQ(log.size(), 3u);
    // Outgoing mailbox n lies at offset 4 * (n - 1), so offset 0 is mailbox 1, the second of the
    // three writes. The list for mailbox 2 below leaves it out but keeps the order of the others.
    EXPECT_EQ(log[1].offset, 0u);
    EXPECT_EQ(log[1].value, 0x2000000u);
    EXPECT_EQ(card->MailboxWrites(2), (std::vector<uint32_t>{1, 2}));
    card->ClearWriteLog();
    EXPECT_TRUE(card->WriteLog().empty());
}

// The log in memory is a ring: a long run keeps the latest writes, in
// order, and no more memory than it started with; the file keeps them all.
TEST_F(RegisterLogTest, WriteLogKeepsTheLatestWritesOnly) {
    constexpr uint32_t kWrites = 70000;   // more than the ring holds
    // The value equals the write's number, so each entry tells which write it was. After 70000
    // writes the oldest 4464 are gone: the first entry kept is 4464 and the last 69999.
    for (uint32_t i = 0; i < kWrites; ++i)
        WriteMailbox(3, i);   // outgoing mailbox 3 carries nothing for the card
    const std::vector<RegisterWrite> log = card->WriteLog();
    ASSERT_EQ(log.size(), 65536u);
    EXPECT_EQ(log.front().value, kWrites - 65536);
    EXPECT_EQ(log.back().value, kWrites - 1);
    // This looks inside the ring as well as at its ends: entries 999 and 1000 should hold 5463 and
    // 5464.
    EXPECT_EQ(log[1000].value, log[999].value + 1);
    EXPECT_EQ(card->MailboxWrites(3).size(), 65536u);
    Make(DeterministicOptions());   // closes the file

    std::ifstream in(LogPath());
    size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    // The file has all 70000 lines, including the 4464 writes that the ring dropped.
    EXPECT_EQ(lines, kWrites);
}

} // namespace
} // namespace cardsim::test
