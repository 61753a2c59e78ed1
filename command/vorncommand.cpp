#include "command/vorncommand.h"

#include "frame/programprofile.h"

CVORNCommandApp::CVORNCommandApp()
    : frame::CProgramApp(frame::CommandProfile())
{
}
