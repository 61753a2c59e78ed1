// vorntool: what a VORN stream recording holds, and its way to and from the
// ETI files of the DAB tools. A thin command line over the DAB library.
#include "vorntool/vorntoolcli.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>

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
    // Ctrl-C or a TERM ends a long export or check at the next chunk, and
    // the output's temporary file is removed on the way out.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    vorntool::CVornToolCli cli(&g_bInterrupted);
    return cli.Run(QCoreApplication::arguments());
}
