// Sustained block rates of VORNInterrupt's two tests through the real path:
// the driver, the simulated card at unlimited rate (recording streams fill,
// playing streams play out, as fast as the card can move the words), the
// interrupt service list, the interrupt monitor, the test sequences and the
// transfer tester. The tester runs without dialogs: a capturing main dialog
// takes the shadows and the texts. Write: bytes drained from the card;
// Read: bytes the card played (the pre-fill included).
//
//   vorninterrupt_bench [seconds per test, default 3]
#include "cardlib/amcc.h"
#include "cardlib/intmonitor.h"
#include "cardlib/session.h"
#include "cardlib/testing/capturedlg.h"
#include "cardsim/simcard.h"
#include "driver/device.h"
#include "interrupt/testengine.h"
#include "interrupt/transfertester.h"
#include "platform/event.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

plat::EventHandle* const kSessionEvents[] = {&g_hStatusEvent, &g_hFifoReadDone, &g_hFifoWriteDone,
                                             &g_hTransferEvent, &g_hDataReady};

struct Result {
    double seconds = 0;
    uint64_t bytes = 0;
    uint32_t passes = 0;
    size_t errors = 0;
};

// One session on a fresh card: Open's part that the tests need, one test
// for the given time, its stop, Close.
Result RunTest(bool readTest, double seconds)
{
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 0;
    auto card = std::make_shared<cardsim::CSimCard>(options);
    drv::InstallCard(0, card);

    cardlib::testing::CCaptureDlg dlg;
    std::atomic<bool> writeFlag{false}, readFlag{false};
    OpenDevice();
    ResetAmcc();
    dlg.m_dwControl2 = 0x01000283;   // after the initial words
    for (plat::EventHandle* event : kSessionEvents)
        *event = plat::CreateEvent(true);
    auto monitor = std::make_unique<CInterruptMonitor>();
    g_pIntMonitor = monitor.get();
    monitor->Start();
    CTestEngine engine;
    engine.StartTester(writeFlag, readFlag);
    CTransferTester* tester = g_pTester;

    Result result;
    const auto start = Clock::now();
    if (readTest)
        engine.OnRead(dlg, readFlag, {});
    else
        engine.OnWrite(dlg, writeFlag, {});
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    if (readTest)
        engine.OnRead(dlg, readFlag, {});
    else
        engine.OnWrite(dlg, writeFlag, {});
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.passes = tester ? tester->StreamPassCount() : 0;
    result.bytes = readTest ? card->PlayedBytes(0) + card->PlayedBytes(1)
                            : uint64_t(result.passes) * 8 * CTransferTester::kBlockSize;
    for (const std::string& text : dlg.Texts(IDC_ERRORLINE))
        result.errors += text != "No Error" ? 1 : 0;

    engine.StopTester();
    monitor->Stop();
    plat::SetEvent(g_hIntEvents[IntEventDmaError]);
    monitor->Join();
    g_pIntMonitor = nullptr;
    CloseDevice();
    for (plat::EventHandle* event : kSessionEvents) {
        plat::CloseEvent(*event);
        *event = 0;
    }
    drv::ResetDeviceNamespace();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds per test]\n", argv[0]);
        return 2;
    }
    for (bool readTest : {false, true}) {
        const Result r = RunTest(readTest, seconds);
        std::printf("%-5s test: %8.1f MB/s both streams together, %6u stream passes of 8 blocks, "
                    "%zu error lines, %.2f s\n",
                    readTest ? "Read" : "Write", r.bytes / r.seconds / 1e6, r.passes, r.errors, r.seconds);
    }
    return 0;
}
