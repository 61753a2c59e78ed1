// vorntool: what a VORN stream recording holds, and its way to and from the
// ETI files of the DAB tools. A thin command line over the DAB library.
#include "platform/trace.h"
#include "vorntool/vorntoolcli.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic<bool> g_bInterrupted{false};

extern "C" void OnInterrupt(int)
{
    g_bInterrupted.store(true);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vorntool");
    QCoreApplication::setApplicationVersion(VORN_VERSION);
    // Ctrl-C, a TERM or a hang-up ends a long command at its next chunk,
    // and an output's temporary file is removed on the way out. A signal
    // that the starter set to be ignored (nohup) stays ignored.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    // The card library's few standard-output texts are diagnostics: the
    // standard output is the commands' data (record --eti-out -).
    plat::SetStdOutDescriptor(STDERR_FILENO);
    // A file-size limit (ulimit -f) fails the write with EFBIG, reported as
    // a full disk is, instead of killing the program with its temporary
    // file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    vorntool::CVornToolCli cli(&g_bInterrupted);
    return cli.Run(QCoreApplication::arguments());
}
