#pragma once
// The entry point every program shares: the program's command line (read
// before the toolkit, so that answering or refusing it needs no display),
// the toolkit, the program's application object, and the event loop until
// the main window goes (by the operator's close, or by SIGINT, SIGTERM or
// SIGHUP, which close it the same way).
#include "frame/commandline.h"
#include "frame/programprofile.h"
#include "frame/programsignals.h"

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

namespace frame {

// profile: the one the application object App runs on.
template <class App>
int RunProgram(const ProgramProfile& profile, int argc, char* argv[])
{
    const CommandLineRequest request = ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (request.answer != CommandLineAnswer::Run)
        return AnswerCommandLine(profile, request, argv[0]);
    if (request.bHome && !EnterHomeFolder(profile))
        return 1;
    QApplication application(argc, argv);
    NameApplication(profile);
    // The secondary dialogs stay hidden; the main window's close request
    // ends the program.
    application.setQuitOnLastWindowClosed(false);
    // Declared before the application object, so that the handlers stay in
    // place while it is destroyed: a signal then is caught and changes
    // nothing (the event loop that would act on it has ended).
    std::unique_ptr<CProgramSignals> closeOnSignals;
    App theApp;
    if (!theApp.InitInstance())
        return 0;
    closeOnSignals = CloseOnSignals(theApp);
    return application.exec();
}

} // namespace frame
