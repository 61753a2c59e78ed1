#include "frame/programsignals.h"

#include "frame/programapp.h"
#include "platform/trace.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace frame {

namespace {

// The write end of the pipe of the installed handlers (one set per process).
volatile sig_atomic_t g_nSignalPipe = -1;

void OnSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; the byte may go.
    [[maybe_unused]] const ssize_t written = ::write(g_nSignalPipe, &number, 1);
    errno = savedErrno;
}

} // namespace

CProgramSignals::CProgramSignals(std::function<void(int signal)> onSignal)
    : m_onSignal(std::move(onSignal))
{
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        plat::Trace("cannot watch for SIGINT, SIGTERM and SIGHUP: pipe failed, error %d", errno);
        return;
    }
    g_nSignalPipe = m_pipe[1];
    m_pNotifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted file and device calls go on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (sigaction(kSignals[i], nullptr, &m_previous[i]) == 0 && m_previous[i].sa_handler == SIG_IGN)
            continue;
        sigaction(kSignals[i], &action, nullptr);
    }

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &m_previousFileSize);
}

CProgramSignals::~CProgramSignals()
{
    if (m_pipe[1] < 0)
        return;
    sigaction(SIGXFSZ, &m_previousFileSize, nullptr);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &m_previous[i], nullptr);
    g_nSignalPipe = -1;
    m_pNotifier.reset();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void CProgramSignals::OnReadable()
{
    unsigned char numbers[16];
    ssize_t count;
    while ((count = ::read(m_pipe[0], numbers, sizeof(numbers))) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (m_bHandled)
                continue;
            m_bHandled = true;
            m_onSignal(numbers[i]);
        }
    }
}

std::unique_ptr<CProgramSignals> CloseOnSignals(CProgramApp& app)
{
    return std::make_unique<CProgramSignals>([&app](int signal) {
        if (app.MainWindowDestroyed())
            return;
        const char* name = sigabbrev_np(signal);
        plat::Trace("%s: SIG%s received: stopping, closing the card and ending", app.Profile().name.c_str(),
                    name != nullptr ? name : "?");
        app.OnTerminationSignal();
    });
}

} // namespace frame
