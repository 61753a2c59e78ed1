// VORNRecord's entry point: the toolkit, the application object, the event
// loop until the main window goes.
#include "record/vornrecord.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The secondary dialogs stay hidden; the main window's close request
    // ends the program.
    application.setQuitOnLastWindowClosed(false);
    CVORNRecordApp theApp;
    if (!theApp.InitInstance())
        return 0;
    return application.exec();
}
