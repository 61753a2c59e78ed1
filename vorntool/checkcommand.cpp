// vorntool check: what the data of a recording or a plain file is, and
// whether it is whole.
#include "vorntool/commandtable.h"

#include "dab/recordingfile.h"
#include "dab/reportformat.h"
#include "vorntool/workprogress.h"

#include <QCommandLineParser>

namespace vorntool {

// Checks one file and turns two separate outcomes into the exit status: whether the file could be
// read at all, and whether its data is whole. Usage errors return before the file is touched.
int RunCheckCommand(const CCommandContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Tells what the data of a recording (from offset 1024) or of a plain file (from\n"
        "offset 0; a streamed or framed ETI file frame by frame from its records) is,\n"
        "and whether it is whole.\n"
        "\n"
        "ETI(NI) is found at any byte offset and in each of the four bit forms a line\n"
        "may deliver (normal, bit order reversed, inverted, both). For it the check\n"
        "gives the first frame, the frames, sync losses and re-syncs, frames whose ERR\n"
        "is not 0xFF, FCT jumps, header, main stream and FIB CRC failures, the mode,\n"
        "the sub-channels, and the ensemble and services the FIC names, each defect\n"
        "at its file offset. For the simulated card's counting words (0xA0000000 + k\n"
        "on stream A, 0xB0000000 + k on B) it gives the first gap, repeat or foreign\n"
        "word and the totals. A streamed or framed file is resynchronised after a\n"
        "damaged record, and a framed file's frame count is compared with the frames\n"
        "found.\n"
        "\n"
        "FILE '-' is standard input (a pipe is read as it comes). JSON times are in\n"
        "ISO 8601 with the offset from UTC. Progress goes to standard error on a\n"
        "terminal for a large file.\n"
        "\n"
        "Exit status 0 when the data is whole, 1 when it is not, is neither, or there\n"
        "is none (empty).");
    const QCommandLineOption json("json", "Print the result as one JSON object.");
    const QCommandLineOption quiet = QuietOption();
    parser.addOption(json);
    parser.addOption(quiet);
    parser.addPositionalArgument("FILE", "A stream recording, or a plain file ('-': standard input).", "FILE");
    int status = 0;
    // A false return ends the command with the status that Parse was given to fill in; nothing
    // below may run then.
    if (!context.Parse(parser, arguments, &status))
        return status;
    // No file and two files are both refused, because the report and the exit status describe a
    // single input.
    if (parser.positionalArguments().size() != 1)
        return context.Usage("one file to check is needed");
    dab::CheckReport report;
    dab::FileError error;
    // The progress counts bytes, and --quiet is handed to it here, so the check itself need not
    // know of it.
    CWorkProgress progress("check", parser.isSet(quiet), CWorkProgress::Unit::Bytes);
    // The result is kept rather than tested at once, so that progress.Done() runs after a success
    // and after a failure, before the report or an error message is printed.
    const bool checked = dab::CheckFile(NativePath(parser.positionalArguments().first()), &report, &error,
                                        progress.Work(context));
    progress.Done();
    if (!checked)
        return context.Failed(error.path, error.reason);
    // Damaged data is not a failure of the check: its report is printed like that of whole data,
    // and only the exit status differs. A file that could not be checked has already returned
    // above, without a report.
    PrintText(parser.isSet(json) ? dab::FormatCheckJson(report) : dab::FormatCheckText(report));
    return report.Whole() ? kExitOk : kExitNotWhole;
}

} // namespace vorntool
