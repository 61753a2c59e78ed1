// What the programs cost while nobody uses them, and what the user-interface
// thread costs while VORNRecord records as fast as it can: the real program
// objects with their dialogs (on the offscreen platform unless another is
// chosen), the driver and the simulated card, driven through the event loop
// the way the operator drives them.
//
// - VORNRecord and VORNCommand, open and idle: the process's processor time
//   (getrusage) over a quiet interval, as a share of one core;
// - the same programs closed again;
// - VORNRecord recording at the card's line rate and at the unlimited input
//   rate: the user-interface thread's processor time
//   (CLOCK_THREAD_CPUTIME_ID) over the interval, the process's, and the
//   recorded rate.
//
// Beside them, two figures that the work on the recording path must leave
// as they were: the time from the start of VORNRecord (its application
// object) to its main window shown and exposed, and the cost of one poll's
// twelve status exchanges (a request in outgoing mailbox 1 and its answer
// each), polls back to back (warm) and after the poll's 400 ms pause (cold).
//
// The stream files go to a temporary folder, removed at the end. LED
// controls come from the control registry as in the programs
// (VORN_REGISTRY); without one their places stay empty.
//
//   vornprogram_bench [seconds per interval, default 5]
#include "bench/benchsupport.h"
#include "cardsim/simcard.h"
#include "cardlib/maindlg.h"
#include "driver/device.h"
#include "frame/programprofile.h"
#include "record/vornrecord.h"
#include "record/vornrecorddlg.h"
#include "status/statusword.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::ProcessCpuSeconds;

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double WallSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs the event loop, as the program's own loop would, for ms.
void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Share {
    double process = 0;   // % of one core
    double ui = 0;        // of it, the user-interface thread's
};

// The process's share of one core over seconds of the event loop.
Share IdleShare(double seconds)
{
    const double cpu = ProcessCpuSeconds();
    const double ui = ThreadCpuSeconds();
    const double wall = WallSeconds();
    RunFor(static_cast<int>(seconds * 1000));
    const double elapsed = WallSeconds() - wall;
    return {100.0 * (ProcessCpuSeconds() - cpu) / elapsed, 100.0 * (ThreadCpuSeconds() - ui) / elapsed};
}

void InstallCard(uint64_t bytesPerSecond)
{
    cardsim::SimCardOptions options = cardsim::OptionsFromEnvironment();
    options.bytesPerSecond = bytesPerSecond;
    drv::InstallCard(0, std::make_shared<cardsim::CSimCard>(options));
}

void PressOpenClose(frame::CProgramApp& app)
{
    app.m_pMainDlg->ClickButton(IDC_OPENCLOSE);
    RunFor(1000);   // the session settles: first polls, the monitor waiting
}

// One program open and idle, then closed again.
void MeasureIdle(const char* name, std::unique_ptr<frame::CProgramApp> app, double seconds)
{
    InstallCard(256000);
    app->InitInstance();
    RunFor(500);
    PressOpenClose(*app);
    const Share open = IdleShare(seconds);
    PressOpenClose(*app);
    const Share closed = IdleShare(seconds);
    std::printf("%-12s open, idle: %6.3f %% of a core (user-interface thread %.3f %%); closed: %6.3f %% "
                "(%.0f s each)\n", name, open.process, open.ui, closed.process, seconds);
    app.reset();
    drv::ResetDeviceNamespace();
}

// VORNRecord recording at bytesPerSecond per stream (0: the unlimited rate).
void MeasureRecording(uint64_t bytesPerSecond, double seconds)
{
    InstallCard(bytesPerSecond);
    auto app = std::make_unique<CVORNRecordApp>();
    app->InitInstance();
    RunFor(500);
    PressOpenClose(*app);
    app->OnWrite();
    RunFor(500);   // recording under way
    const uint64_t startBytes = app->Engine().m_fileA.Length() + app->Engine().m_fileB.Length();
    const std::map<pid_t, bench::ThreadSample> threadsBefore = bench::SampleThreads();
    const double ui = ThreadCpuSeconds();
    const double cpu = ProcessCpuSeconds();
    const double wall = WallSeconds();
    RunFor(static_cast<int>(seconds * 1000));
    const double elapsed = WallSeconds() - wall;
    const double uiShare = 100.0 * (ThreadCpuSeconds() - ui) / elapsed;
    const double processShare = 100.0 * (ProcessCpuSeconds() - cpu) / elapsed;
    const std::map<std::string, bench::ThreadTimes> threads = bench::ThreadsBetween(threadsBefore, bench::SampleThreads());
    const uint64_t bytes = app->Engine().m_fileA.Length() + app->Engine().m_fileB.Length() - startBytes;
    app->OnWrite();
    RunFor(500);
    const std::string message = app->RecordDlg().ItemText(IDC_MESSAGE).toStdString();
    PressOpenClose(*app);
    const std::string rate = bytesPerSecond == 0 ? std::string("the unlimited rate")
                                                 : "line rate (" + std::to_string(bytesPerSecond) + " bytes/s per stream)";
    std::printf("VORNRecord   recording at %s: user-interface thread %.2f %% of a core, process %.2f %%, "
                "%.3f MB/s recorded (%.0f s); message line at the end: %s\n",
                rate.c_str(), uiShare, processShare, static_cast<double>(bytes) / 1e6 / elapsed, seconds,
                message.c_str());
    // Each thread's share in % of a core: seconds per 100 s.
    std::printf("             by thread, %% of a core (waiting for a processor): %s\n",
                bench::FormatThreads(threads, elapsed / 100.0).c_str());
    app.reset();
    drv::ResetDeviceNamespace();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Start of VORNRecord to its main window exposed; then, with the card open,
// one status exchange warm and cold.
void MeasureStartAndPoll()
{
    InstallCard(256000);
    const double start = WallSeconds();
    auto app = std::make_unique<CVORNRecordApp>();
    app->InitInstance();
    QWindow* window = app->m_pMainDlg->windowHandle();
    while (!(window && window->isExposed()) && WallSeconds() - start < 5) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        window = app->m_pMainDlg->windowHandle();
    }
    const double shown = WallSeconds() - start;

    PressOpenClose(*app);
    auto poll = [] {
        const double t = WallSeconds();
        for (int word = 0; word < status::kStatusWordCount; ++word)
            status::ReadStatusWord(word);
        return WallSeconds() - t;
    };
    std::vector<double> warm, cold;
    for (int i = 0; i < 500; ++i)
        warm.push_back(poll());
    for (int i = 0; i < 15; ++i) {
        QThread::msleep(400);
        cold.push_back(poll());
    }
    PressOpenClose(*app);
    std::printf("VORNRecord   start to its main window exposed: %.1f ms; one poll (12 status exchanges): "
                "%.1f us warm, %.1f us cold (medians)\n", shown * 1e3, Median(warm) * 1e6, Median(cold) * 1e6);
    app.reset();
    drv::ResetDeviceNamespace();
}

} // namespace

int main(int argc, char* argv[])
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VORN_BEEP", "off", 0);

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vornprogram-bench-XXXXXX";
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
        std::fprintf(stderr, "cannot make a working directory: %s\n", std::strerror(errno));
        return 1;
    }

    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    MeasureStartAndPoll();
    MeasureIdle("VORNRecord", std::make_unique<CVORNRecordApp>(), seconds > 0 ? seconds : 5.0);
    // VORNCommand is the frame on its profile and nothing else.
    MeasureIdle("VORNCommand", std::make_unique<frame::CProgramApp>(frame::CommandProfile()),
                seconds > 0 ? seconds : 5.0);
    MeasureRecording(256000, seconds > 0 ? seconds : 5.0);
    MeasureRecording(0, seconds > 0 ? seconds : 5.0);

    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(pattern, ignored);
    return 0;
}
