// vorntool import: an ETI file as a finished recording for VORNReplay.
#include "vorntool/commandtable.h"

#include "dab/recordingfile.h"
#include "dab/reportformat.h"

#include <QCommandLineParser>

namespace vorntool {

int RunImportCommand(const CCommandContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Makes a finished recording of an ETI file (raw, streamed or framed, found by\n"
        "its frame sync): the 1024-byte header as VORNRecord writes it, closing at the\n"
        "time of the import and starting as long before as the frames last, then the\n"
        "raw 6144-byte frames, so that VORNReplay can play it to the card.");
    const QCommandLineOption output = OutputOption("the recording");
    parser.addOption(output);
    parser.addPositionalArgument("FILE", "An ETI(NI) file.", "FILE");
    int status = 0;
    if (!context.Parse(parser, arguments, &status))
        return status;
    if (parser.positionalArguments().size() != 1)
        return context.Usage("one ETI file to import is needed");
    if (!parser.isSet(output))
        return context.Usage("an output file is needed (-o OUT.vrn)");
    const std::string in = NativePath(parser.positionalArguments().first());
    const std::string out = NativePath(parser.value(output));
    dab::ImportResult result;
    dab::FileError error;
    if (!dab::ImportEti(in, out, &result, &error, context.Cancel()))
        return context.Failed(error.path, error.reason);
    PrintText(out + ": finished recording of " + FormatFrames(result.frames) + " from a " + dab::EtiFileFormName(result.form)
          + " ETI file; start " + dab::FormatFileTime(result.startTime) + ", closing "
          + dab::FormatFileTime(result.closingTime) + "\n");
    if (result.framesWithoutSync)
        PrintWarning(in, std::to_string(result.framesWithoutSync) + " frames without a frame sync (imported as they are)");
    if (result.countDiffers)
        PrintWarning(in, "the file states " + std::to_string(result.statedFrames) + " frames but holds "
                     + std::to_string(result.frames));
    if (result.trailingBytes)
        PrintWarning(in, std::to_string(result.trailingBytes) + " bytes after the last whole frame dropped");
    return kExitOk;
}

} // namespace vorntool
