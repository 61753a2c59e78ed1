/*
 * Holds the fixed list of commands that pairs each command word and its help texts with the
 * function that runs it. ToolCommands hands the list out as a read-only view, so the rows are
 * written in one place.
 */
#include "vorntool/commandtable.h"

namespace vorntool {

namespace {

// The order of the rows is the order of the overview. A newline inside a summary starts a further
// line there, so long texts are broken by hand.
constexpr ToolCommand kCommands[] = {
    {"info", "info FILE...",
     "the header of each recording: finished or not, start\n"
     "and closing time, data length, status fields",
     RunInfoCommand},
    {"check", "check FILE",
     "what the data is (ETI(NI) at any offset and in any bit\n"
     "form, or the simulated card's counting words) and\n"
     "whether it is whole",
     RunCheckCommand},
    {"export", "export FILE -o OUT", "the ETI(NI) frames of a recording as an ETI file", RunExportCommand},
    {"import", "import FILE -o OUT", "an ETI file as a finished recording for VORNReplay", RunImportCommand},
    {"make-eti", "make-eti -o OUT", "a test ensemble of DAB audio services (sine tones)", RunMakeEtiCommand},
    {"record", "record [OPTIONS]",
     "records the card's streams as VORNRecord does, without a\n"
     "window: rotation, live ETI out, a status file",
     RunRecordCommand},
    {"play", "play [OPTIONS]", "plays files to the card's outputs as VORNReplay does", RunPlayCommand},
    {"status", "status [OPTIONS]",
     "the card's stream status as the Stream Status dialog\n"
     "shows it, for monitoring",
     RunStatusCommand},
    {"devices", "devices [--json]", "the PCI functions that look like a DAVUR1, and whether\nthis user can open them", RunDevicesCommand},
};

} // namespace

// The span points into a constexpr array of static lifetime, so callers may keep it for as long as
// the program runs.
std::span<const ToolCommand> ToolCommands()
{
    return kCommands;
}

} // namespace vorntool
