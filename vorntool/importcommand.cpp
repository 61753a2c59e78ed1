// vorntool import: an ETI file as a finished recording for VORNReplay.
#include "vorntool/commandtable.h"

#include "dab/recordingfile.h"
#include "dab/reportformat.h"
#include "vorntool/workprogress.h"

#include <QCommandLineParser>

namespace vorntool {

// Follows the same path as the export: check the arguments, let the library do the work, then
// print a summary and one warning for each kind of defect. There is no format option, because
// ImportEti finds the file's form itself and returns it in the result.
int RunImportCommand(const CCommandContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Makes a finished recording of an ETI file (raw, streamed or framed, found by\n"
        "its frame sync): the 1024-byte header as VORNRecord writes it, closing at the\n"
        "time of the import and starting as long before as the frames last, then the\n"
        "raw 6144-byte frames, so that VORNReplay can play it to the card. After a\n"
        "damaged record of a streamed or framed file the next one is searched for,\n"
        "and the bytes in between are dropped (and counted).\n"
        "\n"
        "FILE '-' is standard input, OUT '-' standard output (the recording is held\n"
        "in a temporary file until its header is complete). The output may not be\n"
        "the input file; a symbolic link is written through to the file it names.\n"
        "\n"
        "Exit status 0 when every frame was imported, 1 when they were imported but\n"
        "damaged records were dropped, or a framed file's count is not the frames it\n"
        "holds.");
    const QCommandLineOption output = OutputOption("the recording");
    const QCommandLineOption quiet = QuietOption();
    parser.addOption(output);
    parser.addOption(quiet);
    parser.addPositionalArgument("FILE", "An ETI(NI) file.", "FILE");
    int status = 0;
    if (!context.Parse(parser, arguments, &status))
        return status;
    if (parser.positionalArguments().size() != 1)
        return context.Usage("one ETI file to import is needed");
    // Without -o there is no name to fall back on, so the command stops before it reads the input.
    if (!parser.isSet(output))
        return context.Usage("an output file is needed (-o OUT.vrn)");
    const std::string in = NativePath(parser.positionalArguments().first());
    const std::string out = NativePath(parser.value(output));
    dab::ImportResult result;
    dab::FileError error;
    CWorkProgress progress("import", parser.isSet(quiet), CWorkProgress::Unit::Bytes);
    // The progress has to be ended whether the import worked or not, hence the variable between
    // the call and the test.
    const bool imported = dab::ImportEti(in, out, &result, &error, progress.Work(context));
    progress.Done();
    if (!imported)
        return context.Failed(error.path, error.reason);
    // The start time is worked out backwards from the closing time. A frame of 6144 bytes lasts 24
    // ms at 2.048 Mbit/s, so 2500 frames put the start 60 seconds before the closing time.
    const std::string text = out + ": finished recording of " + FormatFrames(result.frames) + " from a "
                             + dab::EtiFileFormName(result.form) + " ETI file; start "
                             + dab::FormatFileTime(result.startTime) + ", closing "
                             + dab::FormatFileTime(result.closingTime) + "\n";
    PrintResult(out, text);
    // The warnings do not exclude one another: one file can have damaged records, frames without
    // sync, a wrong count and a partial end, and each gets its own line.
    if (result.damagedRecords)
        WarnDamagedRecords(in, result.damagedRecords, result.droppedBytes);
    // These frames are kept, unlike the dropped bytes of the other warnings, so the recording
    // holds them in their place.
    if (result.framesWithoutSync)
        PrintWarning(in, std::to_string(result.framesWithoutSync) + " frames without a frame sync (imported as they are)");
    // Both numbers are passed on, the count the file states and the frames really found, so that
    // the warning can set them side by side.
    if (result.countDiffers)
        WarnFrameCount(in, result.statedFrames, result.frames);
    if (result.trailingBytes)
        PrintWarning(in, std::to_string(result.trailingBytes) + " bytes after the last whole frame dropped");
    // A damaged input still leaves a finished recording behind; kExitNotWhole speaks of the source
    // and not of a failed import.
    return result.InputDamaged() ? kExitNotWhole : kExitOk;
}

} // namespace vorntool
