// VORNCommand's entry point.
#include "command/vorncommand.h"
#include "frame/programmain.h"

int main(int argc, char* argv[])
{
    return frame::RunProgram<CVORNCommandApp>(frame::CommandProfile(), argc, argv);
}
