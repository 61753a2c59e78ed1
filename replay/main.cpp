// VORNReplay's entry point.
#include "frame/programmain.h"
#include "replay/vornreplay.h"

int main(int argc, char* argv[])
{
    return frame::RunProgram<CVORNReplayApp>(frame::ReplayProfile(), argc, argv);
}
