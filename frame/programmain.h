#pragma once
// The entry point every program shares: the toolkit, the program's
// command line (--help and --version only), the program's application
// object, and the event loop until the main window goes (by the operator's
// close, or by SIGINT, SIGTERM or SIGHUP, which close it the same way).
#include "frame/commandline.h"
#include "frame/programsignals.h"

#include <QApplication>

#include <memory>

namespace frame {

template <class App>
int RunProgram(int argc, char* argv[])
{
    PrepareCommandLine(argc, argv);
    QApplication application(argc, argv);
    // The secondary dialogs stay hidden; the main window's close request
    // ends the program.
    application.setQuitOnLastWindowClosed(false);
    // Declared before the application object, so that the handlers stay in
    // place while it is destroyed: a signal then is caught and changes
    // nothing (the event loop that would act on it has ended).
    std::unique_ptr<CProgramSignals> closeOnSignals;
    App theApp;
    if (!AcceptCommandLine(theApp.Profile()))
        return 1;
    if (!theApp.InitInstance())
        return 0;
    closeOnSignals = CloseOnSignals(theApp);
    return application.exec();
}

} // namespace frame
