// The latency of vorntool record's live ETI(NI) output: how long after the
// last byte of a frame arrives on the card's line the frame leaves to a TCP
// client. The whole way of vorntool record runs in this process: the
// simulated card at the line rate (256000 bytes a second) carrying a test
// ensemble as stream A's input, the driver, VORNRecord's recording engine
// with its polled passes on a session without dialogs, the live output
// with its scanner and TCP listener, and a client on the loopback that
// timestamps every whole frame it receives.
//
// The card's input starts when the start sequence releases the streams'
// reset, so frame n's last byte arrives (n + 1) * 6144 / 256000 s after
// that; the release lies between the two times taken around the start
// sequence, and the figures take the earlier one (they can only be too
// high, by the start sequence's length, printed too). The goal: every
// frame within 250 ms.
//
//   vorntool_liveeti_bench [seconds, default 20] [folder, default $TMPDIR or /tmp]
#include "dab/eti.h"
#include "dab/testensemblefile.h"
#include "record/recordingengine.h"
#include "session/headlesssession.h"
#include "vorntool/liveetioutput.h"
#include "vorntool/livetcpserver.h"
#include "vorntool/recordrun.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kLineRate = 256000.0;
constexpr double kGoalMs = 250.0;

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[at];
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
    const std::string folder = base + "/vorn-liveeti-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);

    dab::TestEnsembleRequest request;
    request.label = "VORN TEST";
    request.services = {{"Tone 440", 440}, {"Tone 1000", 1000}};
    request.frames = dab::kFctPeriod;   // 6 s, looped by the card
    dab::FileError error;
    if (!dab::MakeTestEnsemble(request, folder + "/ensemble.eti", &error)) {
        std::fprintf(stderr, "%s: %s\n", error.path.c_str(), error.reason.c_str());
        return 2;
    }
    setenv("VORN_CARD", "sim", 1);
    setenv("VORN_SIM_RATE", "256000", 1);
    setenv("VORN_SIM_INPUT_A", (folder + "/ensemble.eti").c_str(), 1);
    setenv("VORN_BEEP", "off", 1);

    record::CRecordingEngine engine;
    session::CHeadlessDlg dlg;
    session::CHeadlessSession card(session::RecordSessionProfile(), dlg);
    card.SetEngine({}, [&] { engine.StopForClose(); });
    std::string failure;
    if (!card.Open(&failure)) {
        std::fprintf(stderr, "no card: %s\n", failure.c_str());
        return 2;
    }
    auto server = std::make_unique<vorntool::CLiveTcpServer>("127.0.0.1:0");
    vorntool::CLiveTcpServer* listener = server.get();
    vorntool::CLiveEtiOutput live(true, dab::EtiFileForm::Raw, std::move(server));
    if (!live.Start(&failure)) {
        std::fprintf(stderr, "live output: %s\n", failure.c_str());
        return 2;
    }
    const uint16_t port = static_cast<uint16_t>(std::stoi(listener->Address().substr(listener->Address().rfind(':') + 1)));
    engine.SetDirectory(folder);
    engine.SetPollPeriod(vorntool::CRecordRun::kLivePollMs);
    engine.SetStreamTap(&live);

    // The client: each whole frame's arrival time and FCT.
    const int client = vorntool::ConnectLoopback(port);
    std::atomic<bool> reading{true};
    std::vector<Clock::time_point> arrivals;
    std::vector<int> fcts;
    std::thread reader([&] {
        std::vector<uint8_t> frame(dab::kEtiFrameSize);
        size_t have = 0;
        while (reading) {
            const ssize_t n = recv(client, frame.data() + have, frame.size() - have, 0);
            if (n <= 0)
                break;
            have += static_cast<size_t>(n);
            if (have == frame.size()) {
                arrivals.push_back(Clock::now());
                fcts.push_back(frame[4]);
                have = 0;
            }
        }
    });
    // The listener takes the client before the first frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    bool running = false;
    const Clock::time_point before = Clock::now();
    engine.StartSequence(dlg, running, nullptr);
    const Clock::time_point after = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    engine.StopSequence(dlg, running, nullptr);
    if (engine.m_pRecorder)
        engine.m_pRecorder->Join();
    live.Stop();
    reading = false;
    shutdown(client, SHUT_RDWR);
    reader.join();
    close(client);
    card.Close();
    engine.m_fileA.Close();
    engine.m_fileB.Close();
    std::filesystem::remove_all(folder);

    std::vector<double> latencies;
    size_t misplaced = 0;
    for (size_t n = 0; n < arrivals.size(); ++n) {
        if (fcts[n] != static_cast<int>(n % dab::kFctPeriod))
            ++misplaced;
        const double lastByte = static_cast<double>((n + 1) * dab::kEtiFrameSize) / kLineRate;
        const double arrived = std::chrono::duration<double>(arrivals[n] - before).count();
        latencies.push_back((arrived - lastByte) * 1000.0);
    }
    const double over = static_cast<double>(std::count_if(latencies.begin(), latencies.end(),
                                                          [](double ms) { return ms > kGoalMs; }));
    std::printf("live ETI latency over %.0f s at the line rate, poll period %u ms\n", seconds,
                vorntool::CRecordRun::kLivePollMs);
    std::printf("frames %zu (%zu out of order), start sequence %.2f ms\n", latencies.size(), misplaced,
                std::chrono::duration<double, std::milli>(after - before).count());
    std::printf("latency ms: median %.1f, 90%% %.1f, 99%% %.1f, max %.1f, min %.1f\n", Percentile(latencies, 0.5),
                Percentile(latencies, 0.9), Percentile(latencies, 0.99), Percentile(latencies, 1.0),
                Percentile(latencies, 0.0));
    std::printf("goal %.0f ms: %s (%.0f frames over)\n", kGoalMs,
                !latencies.empty() && over == 0 && misplaced == 0 ? "met" : "NOT met", over);
    return 0;
}
