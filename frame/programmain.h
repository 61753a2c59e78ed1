#pragma once
// The entry point every program shares: the toolkit, the program's
// command line (--help and --version only), the program's application
// object, and the event loop until the main window goes.
#include "frame/commandline.h"

#include <QApplication>

namespace frame {

template <class App>
int RunProgram(int argc, char* argv[])
{
    PrepareCommandLine(argc, argv);
    QApplication application(argc, argv);
    // The secondary dialogs stay hidden; the main window's close request
    // ends the program.
    application.setQuitOnLastWindowClosed(false);
    App theApp;
    if (!AcceptCommandLine(theApp.Profile()))
        return 1;
    if (!theApp.InitInstance())
        return 0;
    return application.exec();
}

} // namespace frame
