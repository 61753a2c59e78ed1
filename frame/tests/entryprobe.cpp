// The frame's entry point on VORNCommand's profile, for the command-line
// tests: it starts no dialog, but prints "started in <working folder>"
// where a program would create its main dialog, and ends with status 0.
#include "frame/programapp.h"
#include "frame/programmain.h"

#include <QDir>

#include <cstdio>

namespace {

class CProbeApp : public frame::CProgramApp {
public:
    CProbeApp() : frame::CProgramApp(frame::CommandProfile()) {}
    // Hides CProgramApp::InitInstance for RunProgram.
    bool InitInstance()
    {
        std::printf("started in %s\n", qPrintable(QDir::currentPath()));
        return false;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    return frame::RunProgram<CProbeApp>(frame::CommandProfile(), argc, argv);
}
