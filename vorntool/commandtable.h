#pragma once
// vorntool's commands: each one a function in a file of its own
// (infocommand.cpp, checkcommand.cpp, ...), listed once in the table that
// the dispatch and the overview of --help read. A new command is its file
// and one row of the table.
#include "vorntool/toolcommand.h"

#include <span>

namespace vorntool {

// Runs a command: arguments is the whole command line, the command word at
// index 1; the result is the exit status.
using CommandRun = int (*)(const CCommandContext& context, const QStringList& arguments);

struct ToolCommand {
    const char* name;
    // How the overview shows the command's arguments: "info FILE...".
    const char* synopsis;
    // What it does, for the overview; lines after the first are indented.
    const char* summary;
    CommandRun run;
};

// The commands in the order the overview lists them.
std::span<const ToolCommand> ToolCommands();

int RunInfoCommand(const CCommandContext& context, const QStringList& arguments);
int RunCheckCommand(const CCommandContext& context, const QStringList& arguments);
int RunExportCommand(const CCommandContext& context, const QStringList& arguments);
int RunImportCommand(const CCommandContext& context, const QStringList& arguments);
int RunMakeEtiCommand(const CCommandContext& context, const QStringList& arguments);
int RunRecordCommand(const CCommandContext& context, const QStringList& arguments);
int RunPlayCommand(const CCommandContext& context, const QStringList& arguments);
int RunStatusCommand(const CCommandContext& context, const QStringList& arguments);
int RunDevicesCommand(const CCommandContext& context, const QStringList& arguments);

} // namespace vorntool
