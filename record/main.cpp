// VORNRecord's entry point.
#include "frame/programmain.h"
#include "record/vornrecord.h"

int main(int argc, char* argv[])
{
    return frame::RunProgram<CVORNRecordApp>(frame::RecordProfile(), argc, argv);
}
