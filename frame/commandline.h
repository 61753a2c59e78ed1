#pragma once
// The command line of every program of the suite. The programs take no
// arguments of their own: only --help (-h, --help-all) and --version (-v),
// beside the toolkit's own options (-platform, -display, -geometry, ...),
// which the QApplication takes out of the command line before the program
// reads it.
#include <string>

namespace frame {

struct ProgramProfile;

// Before the QApplication is made: a command line that asks for help or the
// version is answered without a display (offscreen), so that it works on a
// text console or over a remote shell.
void PrepareCommandLine(int argc, char* argv[]);

// After the QApplication took the toolkit's options: names the application
// after the program (its version that of the suite), answers --help and
// --version (the process ends with status 0), and ends the process with
// status 1 and a message for an unknown option. Returns false, after a
// message, for an argument the program does not take (the program then
// ends with status 1); true when the program is to run.
bool AcceptCommandLine(const ProgramProfile& profile);

} // namespace frame
