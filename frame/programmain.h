#pragma once
// The entry point every program shares: the toolkit, the program's
// application object, and the event loop until the main window goes (by the
// operator's close, or by SIGINT, SIGTERM or SIGHUP, which close it the same
// way).
#include "frame/programsignals.h"

#include <QApplication>

namespace frame {

template <class App>
int RunProgram(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The secondary dialogs stay hidden; the main window's close request
    // ends the program.
    application.setQuitOnLastWindowClosed(false);
    App theApp;
    if (!theApp.InitInstance())
        return 0;
    const auto closeOnSignals = CloseOnSignals(theApp);
    return application.exec();
}

} // namespace frame
