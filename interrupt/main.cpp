// VORNInterrupt's entry point.
#include "frame/programmain.h"
#include "interrupt/vorninterrupt.h"

int main(int argc, char* argv[])
{
    return frame::RunProgram<CVORNInterruptApp>(frame::InterruptProfile(), argc, argv);
}
