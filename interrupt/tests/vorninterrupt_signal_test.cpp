// SIGINT, SIGTERM and SIGHUP during a running Write test of VORNInterrupt:
// the frame's handling ends the program as the window's close does, which
// for VORNInterrupt closes the session first, stopping the test's card
// activity and its worker.
#include "interrupt/tests/interruptfixture.h"

#include "cardlib/intmonitor.h"
#include "cardlib/session.h"
#include "frame/programsignals.h"
#include "interrupt/transfertester.h"

#include <csignal>
#include <unistd.h>

namespace interrupttest {
namespace {

class VornInterruptSignal : public CInterruptFixture, public ::testing::WithParamInterface<int> {};

TEST_P(VornInterruptSignal, StopsTheRunningTestAndClosesTheSession)
{
    StartInterrupt(Rate(8000000));
    const auto closeOnSignals = frame::CloseOnSignals(*m_app);
    PressOpenClose();
    PressWrite();
    ASSERT_TRUE(Dlg().m_bWriteTest);
    ASSERT_TRUE(WaitFor([this] { return Count(kWriteCount) >= 4; }, 5000)) << "the test moves blocks";

    ASSERT_EQ(::kill(::getpid(), GetParam()), 0);
    ASSERT_TRUE(WaitFor([this] { return App().MainWindowDestroyed(); }));
    EXPECT_FALSE(MainDlg().m_bOpen) << "the card session is closed";
    EXPECT_EQ(g_pTester, nullptr) << "the test's worker is gone";
    EXPECT_EQ(g_pIntMonitor, nullptr);
    EXPECT_EQ(g_hDevice, 0);
    const size_t blocks = Count(kWriteCount);
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(Count(kWriteCount), blocks) << "no transfer after the close";
}

INSTANTIATE_TEST_SUITE_P(Signals, VornInterruptSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "SIG" + std::string(sigabbrev_np(info.param));
                         });

} // namespace
} // namespace interrupttest
