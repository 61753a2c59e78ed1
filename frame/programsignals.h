#pragma once
// The signals with which an operator or the session ends a program: SIGINT
// (Ctrl+C in its terminal), SIGTERM (kill, a shutdown) and SIGHUP (the
// terminal or the login session goes away). Each ends the program with its
// card activity stopped (CProgramApp::OnTerminationSignal): a replay or a
// test runs its stop sequence, a recording writes its closing fields and the
// card session is closed, instead of the default action killing the process
// with its files unfinished.
//
// A signal that the program's starter set to be ignored stays ignored: a
// program started under nohup keeps recording when its terminal hangs up.
//
// SIGXFSZ is ignored while the handlers are in place, so that a write past
// the file-size limit (ulimit -f) fails with EFBIG and is reported as a
// full disk is ("Can't write file ..."), instead of the signal ending the
// program with its files unfinished.
//
// The handler only writes the signal number into a pipe (async-signal-safe,
// from whichever thread the signal lands on); a socket notifier on the
// user-interface thread reads it and runs the close there, once. A signal
// that comes while that close runs changes nothing.
#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace frame {

class CProgramApp;

class CProgramSignals {
public:
    // Installs the handlers (except over an inherited ignore) and ignores
    // SIGXFSZ; onSignal runs on the calling thread's event loop for the
    // first of the signals that arrives.
    explicit CProgramSignals(std::function<void(int signal)> onSignal);
    // Puts the previous handlers and the previous SIGXFSZ action back.
    ~CProgramSignals();
    CProgramSignals(const CProgramSignals&) = delete;
    CProgramSignals& operator=(const CProgramSignals&) = delete;

    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

private:
    void OnReadable();

    std::function<void(int)> m_onSignal;
    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    struct sigaction m_previous[3] = {};
    struct sigaction m_previousFileSize = {};
    bool m_bHandled = false;
};

// The program's end on a signal: one trace line naming the signal, then
// CProgramApp::OnTerminationSignal.
std::unique_ptr<CProgramSignals> CloseOnSignals(CProgramApp& app);

} // namespace frame
