// vorntool check: what the data of a recording or a plain file is, and
// whether it is whole.
#include "vorntool/commandtable.h"

#include "dab/recordingfile.h"
#include "dab/reportformat.h"

#include <QCommandLineParser>

namespace vorntool {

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
        "word and the totals.\n"
        "\n"
        "Exit status 0 when the data is whole, 1 when it is not or is neither.");
    const QCommandLineOption json("json", "Print the result as one JSON object.");
    parser.addOption(json);
    parser.addPositionalArgument("FILE", "A stream recording, or a plain file.", "FILE");
    int status = 0;
    if (!context.Parse(parser, arguments, &status))
        return status;
    if (parser.positionalArguments().size() != 1)
        return context.Usage("one file to check is needed");
    dab::CheckReport report;
    dab::FileError error;
    if (!dab::CheckFile(NativePath(parser.positionalArguments().first()), &report, &error, context.Cancel()))
        return context.Failed(error.path, error.reason);
    PrintText(parser.isSet(json) ? dab::FormatCheckJson(report) : dab::FormatCheckText(report));
    return report.Whole() ? kExitOk : kExitNotWhole;
}

} // namespace vorntool
