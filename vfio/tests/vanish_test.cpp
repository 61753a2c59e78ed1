// A card that vanishes from the bus while VORNRecord's engine records
// through the VFIO route: the session fails (one trace line, every later
// request refused), the recording still ends with both files' closing
// fields written, and nothing waits on the card for ever. Likewise a stop
// while a transfer hangs on the card: the files are finished once the pass
// has ended, before any Close.
#include "cardlib/session.h"
#include "driver/cardregistry.h"
#include "platform/filetime.h"
#include "platform/testing/tracecapture.h"
#include "record/tests/recordertest.h"
#include "vfio/sim/simkernel.h"
#include "vfio/vfiocardchoice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace vfiotest {
namespace {

using vfio::sim::kSimCardAddress;

// The kernel of the card that the route below made last.
std::shared_ptr<vfio::sim::CSimKernel> g_kernel;

// VORN_CARD_ROUTE=vfio-sim, keeping the kernel for the test.
const bool g_bRegistered = drv::RegisterCardRoute(
    "vfio-sim-kept", [](unsigned unit, std::shared_ptr<drv::ICardBackend> card) {
        g_kernel = std::make_shared<vfio::sim::CSimKernel>(vfio::sim::MachineWithCard(std::move(card)));
        return vfio::ChooseVfioCard(g_kernel, unit, kSimCardAddress);
    });

struct VanishCase {
    const char* name;
    int error;   // what the kernel answers once the card is gone
};

class VanishingCard : public recordtest::CRecorderTest, public ::testing::WithParamInterface<VanishCase> {
protected:
    void SetUp() override
    {
        setenv("VORN_CARD_ROUTE", "vfio-sim-kept", 1);
        CRecorderTest::SetUp();
    }
    void TearDown() override
    {
        CRecorderTest::TearDown();
        unsetenv("VORN_CARD_ROUTE");
        g_kernel.reset();
    }
};

TEST_P(VanishingCard, FailsTheSessionAndTheRecordingStillWritesItsClosingFields)
{
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 8000000;
    OpenSession(options);
    ASSERT_TRUE(g_kernel);
    Write();
    ASSERT_TRUE(WaitUntil([&] { return m_engine.m_fileA.Length() > 1024 + 0x40000; }));

    plat::testing::CTraceCapture trace;
    g_kernel->RemoveFunction(kSimCardAddress, GetParam().error);
    // Whichever request meets the card first (the worker's, or this one)
    // ends its use; every request fails from then on.
    uint32_t value = 0;
    EXPECT_EQ(ReadMailBox(1, &value), static_cast<uint32_t>(GetParam().error));
    EXPECT_EQ(WriteMailBox(1, 0), static_cast<uint32_t>(GetParam().error));

    Write();   // the stop; a block in flight ends by its 15 s time-out
    JoinWorker();
    CloseSession();
    EXPECT_EQ(trace.Count("stopped answering"), 1u);
    recordtest::ExpectFinishedHeader(recordtest::ReadWholeFile(PathA()), m_startedAt, plat::LocalFileTimeNow());
    recordtest::ExpectFinishedHeader(recordtest::ReadWholeFile(PathB()), m_startedAt, plat::LocalFileTimeNow());
}

using StuckTransfer = recordtest::CRecorderTest;

TEST_F(StuckTransfer, StopFinishesTheFilesOnceThePassHasEnded)
{
    // A card whose time moves only when the test steps it: a block's DMA
    // that has started cannot complete until then.
    cardsim::SimCardOptions options;
    options.startClock = false;
    OpenSession(options);
    Write();
    m_card->Advance(300000);
    m_card->SetStatusWord(2, 1, 0x10000);   // three full blocks of stream A wait
    m_card->CardWriteIncomingMailboxByte(4, 3, 0x14);
    // The card-to-host engine runs (MCSR bit 10) and cannot complete.
    ASSERT_TRUE(WaitUntil([&] { return (m_card->PeekRegister(0x3C) & 0x400) != 0; }));
    Write();   // the stop: the pass does not end within its wait
    // Card time again: the block in flight completes and the pass ends by
    // the time-outs of its transfers (the stop turned their interrupt off).
    ASSERT_TRUE(PumpUntil([&] { return m_engine.m_pRecorder->Finished(); }, 120000));
    JoinWorker();
    recordtest::ExpectFinishedHeader(recordtest::ReadWholeFile(PathA()), m_startedAt, plat::LocalFileTimeNow());
    recordtest::ExpectFinishedHeader(recordtest::ReadWholeFile(PathB()), m_startedAt, plat::LocalFileTimeNow());
}

INSTANTIATE_TEST_SUITE_P(Errors, VanishingCard,
                         ::testing::Values(VanishCase{"NoSuchDevice", ENODEV}, VanishCase{"InputOutputError", EIO}),
                         [](const ::testing::TestParamInfo<VanishCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vfiotest
