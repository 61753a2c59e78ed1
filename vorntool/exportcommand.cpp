// vorntool export: the ETI(NI) frames of a recording as an ETI file of the
// DAB tools.
#include "vorntool/commandtable.h"

#include "dab/recordingfile.h"
#include "dab/reportformat.h"
#include "vorntool/workprogress.h"

#include <QCommandLineParser>

namespace vorntool {

// Checks the whole command line first, then lets ExportEti do the work and reports from its
// result: one summary, then a warning for each kind of loss. The warnings name the input file, the
// summary the output file.
int RunExportCommand(const CCommandContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Writes the ETI(NI) frames of a recording as an ETI file that the DAB tools\n"
        "play: aligned, in the normal bit form, from the first frame found on. The\n"
        "bytes between a lost and a found sync are dropped (and counted), and so is\n"
        "a partial frame at the end. An ETI file of any form may be given too: its\n"
        "frames are written in the --format asked for; after a damaged record the\n"
        "next one is searched for, and the bytes in between are dropped (and\n"
        "counted).\n"
        "\n"
        "FILE '-' is standard input, OUT '-' standard output. The output may not be\n"
        "the input file; a symbolic link is written through to the file it names.\n"
        "\n"
        "Exit status 0 when the frames were written, 1 when they were written but\n"
        "an ETI file's damaged records were dropped or a framed file's count is not\n"
        "the frames it holds (a recording's sync losses are the line's: 0).");
    const QCommandLineOption output = OutputOption("the ETI file");
    const QCommandLineOption format = FormatOption();
    const QCommandLineOption quiet = QuietOption();
    parser.addOption(output);
    parser.addOption(format);
    parser.addOption(quiet);
    parser.addPositionalArgument("FILE", "A stream recording (or a plain file) that holds ETI(NI).", "FILE");
    int status = 0;
    if (!context.Parse(parser, arguments, &status))
        return status;
    if (parser.positionalArguments().size() != 1)
        return context.Usage("one recording to export is needed");
    // The output has no default; the test comes before any path is used, so a forgotten -o writes
    // nothing.
    if (!parser.isSet(output))
        return context.Usage("an output file is needed (-o OUT.eti)");
    // form gets its value from the parse, so it may be used only after this succeeds. An unknown
    // name ends the command before ExportEti is called.
    dab::EtiFileForm form;
    if (!dab::ParseEtiFileForm(parser.value(format).toStdString(), &form))
        return context.Usage("--format is raw, streamed or framed");
    const std::string in = NativePath(parser.positionalArguments().first());
    const std::string out = NativePath(parser.value(output));
    dab::ExportResult result;
    dab::FileError error;
    CWorkProgress progress("export", parser.isSet(quiet), CWorkProgress::Unit::Bytes);
    // The result is held until progress.Done() has run, so that the summary or the error message
    // follows the end of the progress display.
    const bool exported = dab::ExportEti(in, out, form, &result, &error, progress.Work(context));
    progress.Done();
    if (!exported)
        return context.Failed(error.path, error.reason);
    // The offset is that of the first frame in the input, not in the output. For a recording whose
    // frames begin right after the 1024-byte header, it reads "from offset 1024".
    std::string text = out + ": " + FormatFrames(result.frames) + ", " + dab::EtiFileFormName(form) + ", from offset "
                       + std::to_string(result.firstFrameOffset) + " of " + in + " (bit form "
                       + dab::BitFormName(result.form) + ")\n";
    PrintResult(out, text);
    // Both warnings report droppedBytes, so only one of them may appear or the same bytes would be
    // told twice. Damaged records come first; sync losses are named only when there are none.
    if (result.damagedRecords)
        WarnDamagedRecords(in, result.damagedRecords, result.droppedBytes);
    else if (result.syncLosses)
        PrintWarning(in, std::to_string(result.syncLosses) + " sync losses, " + std::to_string(result.droppedBytes)
                     + " bytes between lost and found sync dropped");
    // The bytes of a partial last frame are a count of their own, so this warning can come in
    // addition to either of those above.
    if (result.trailingBytes)
        PrintWarning(in, std::to_string(result.trailingBytes) + " bytes after the last whole frame dropped");
    if (result.countDiffers)
        WarnFrameCount(in, result.statedFrames, result.frames);
    // The frames have been written in both cases; the status only tells whether the input was
    // damaged. As the help says, a recording's sync losses leave it at 0.
    return result.InputDamaged() ? kExitNotWhole : kExitOk;
}

} // namespace vorntool
