#pragma once
// The command line of every program of the suite, read before the toolkit
// is made: so that help, the version and a refusal need no display (they
// work on a text console, over a remote shell, from a script). The
// programs' own options are --help (-h), --help-all, --version (-V) and
// --home; the toolkit's own options (-platform, -display, -style, ...) are
// let through for the QApplication, which takes them out of the command
// line. Anything else is refused with status 1.
#include <string>
#include <vector>

namespace frame {

struct ProgramProfile;

enum class CommandLineAnswer {
    Run,       // start the program
    Help,      // --help, -h: the program's options, status 0
    HelpAll,   // --help-all: with the toolkit's options, status 0
    Version,   // --version, -V: "VORNRecord 1.0", status 0
    Refuse,    // an unknown option, a missing value or an argument: status 1
};

struct CommandLineRequest {
    CommandLineAnswer answer = CommandLineAnswer::Run;
    bool bHome = false;       // --home: work in the user's home folder
    std::string message;      // Refuse: what is wrong, e.g. "Unknown option 'foo'."
};

// Reads the arguments after the program's name. The first help or version
// option answers; an error anywhere refuses, whatever else was asked.
CommandLineRequest ReadCommandLine(const std::vector<std::string>& arguments);

// Answers Help, HelpAll, Version and Refuse on standard output (standard
// error for a refusal) and returns the exit status. invokedAs: argv[0];
// the usage line names the program by its file name, not its path.
int AnswerCommandLine(const ProgramProfile& profile, const CommandLineRequest& request,
                      const std::string& invokedAs);

// --home: makes the user's home folder ($HOME, else the home of the user
// in the password database) the working folder, so that a program started
// from the desktop's menu works there whatever folder the launcher is in.
// False, after a message on standard error, when there is none to enter.
bool EnterHomeFolder(const ProgramProfile& profile);

// After the QApplication is made: names the application after the program
// (its version that of the suite) and its desktop entry.
void NameApplication(const ProgramProfile& profile);

} // namespace frame
