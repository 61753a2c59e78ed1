// vorntool record: VORNRecord's recording without its window, for a
// server: files named by a pattern and rotated, an end by time, size or
// signal, a live ETI(NI) output and a status file for monitoring.
#include "vorntool/commandtable.h"
#include "vorntool/recordrun.h"

#include "dab/etifile.h"

#include <QCommandLineParser>

#include <csignal>

namespace vorntool {

namespace {

// "1000000", "64K", "100M", "2G" (powers of 1024); false for anything else
// and for 0.
bool ParseSize(const QString& text, uint64_t* size)
{
    // The suffix is taken off first, then the rest must be digits: "64K" gives unit 1024 and "64",
    // so 65536. "K" alone leaves nothing and is refused.
    QString number = text.trimmed();
    uint64_t unit = 1;
    if (number.endsWith('K', Qt::CaseInsensitive))
        unit = uint64_t(1) << 10;
    else if (number.endsWith('M', Qt::CaseInsensitive))
        unit = uint64_t(1) << 20;
    else if (number.endsWith('G', Qt::CaseInsensitive))
        unit = uint64_t(1) << 30;
    if (unit != 1)
        number.chop(1);
    if (number.isEmpty() || number.size() > 15)
        return false;
    // Refuses signs, fractions and double suffixes: "-5", "1.5M" and "5KK" each leave a character
    // that is not a digit.
    for (QChar c : number)
        if (!c.isDigit())
            return false;
    *size = number.toULongLong() * unit;
    // "0" and "0K" pass the digit check but are refused here, because a limit of 0 bytes makes no
    // sense as an end.
    return *size > 0;
}

} // namespace

// Checks the arguments one after the other, fills RecordOptions and hands them to one CRecordRun,
// whose exit status becomes the command's. The first wrong argument ends the command with a usage
// message, before a run object exists.
int RunRecordCommand(const CCommandContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Records streams A and B of the DAVUR1 card as VORNRecord does (the same\n"
        "engine, register sequences and .vrn files), without a window: until\n"
        "--duration or --size, or until SIGINT, SIGTERM or SIGHUP; every end takes\n"
        "what the card still holds and writes the closing fields. Exit status 0 when\n"
        "the recording is whole (a signal is a normal end), 1 when the card lost\n"
        "words or a file could not be written completely, 2 on an error.");
    // The last argument is the default that value() returns when the option is not given, so the
    // code below can read the streams without isSet.
    const QCommandLineOption streams("streams", "The streams to record: A, B or AB (default AB).", "A|B|AB", "AB");
    const QCommandLineOption duration("duration", "Record for TIME: 90, 90s, 15m, 2h.", "TIME");
    const QCommandLineOption size("size", "End once a stream holds BYTES of data (K, M, G: powers of 1024).",
                                  "BYTES");
    // The default pattern has no time field, so under --rotate its names differ only by the
    // number: StreamA.vrn, then StreamA-1.vrn.
    const QCommandLineOption output(
        "output",
        "The files: {stream} becomes A or B, strftime fields (%Y%m%d-%H%M%S) expand at each file's start, "
        "%% is a %. Default Stream{stream}.vrn. An existing file is not replaced without --force.",
        "PATTERN", "Stream{stream}.vrn");
    const QCommandLineOption rotate("rotate",
                                    "Every TIME the files are finished and the next pair begins with the next "
                                    "word; a name already used gets -1, -2, ... before its extension.",
                                    "TIME");
    const QCommandLineOption etiOut("eti-out",
                                    "Live ETI(NI) of one stream as it arrives: - (standard output), a file or "
                                    "named pipe, or tcp://[ADDRESS:]PORT (a listener, loopback unless an "
                                    "address is given; port 0 lets the system choose).",
                                    "TARGET");
    const QCommandLineOption etiStream("eti-stream", "The stream of --eti-out: A (default) or B.", "A|B", "A");
    const QCommandLineOption etiForm("eti-form", "The ETI form of --eti-out: raw (default), streamed or framed.",
                                     "FORM", "raw");
    const QCommandLineOption statusFile("status-file",
                                        "Write the card's status and the recording's figures to FILE every "
                                        "second (JSON, replaced whole each time).",
                                        "FILE");
    const QCommandLineOption force("force", "Replace existing files.");
    const QCommandLineOption quiet = QuietOption();
    // The parser knows only the options in this list; a new one must be added here as well as read
    // below.
    for (const QCommandLineOption& o :
         {streams, duration, size, output, rotate, etiOut, etiStream, etiForm, statusFile, force, quiet})
        parser.addOption(o);
    int status = 0;
    // When Parse returns false the command ends here with the status it has filled in.
    if (!context.Parse(parser, arguments, &status))
        return status;
    if (!parser.positionalArguments().isEmpty())
        return context.Usage("record takes no file argument (--output names the files)");

    RecordOptions options;
    // Upper case first, so "ab" works like "AB".
    const QString which = parser.value(streams).toUpper();
    // The exact list matters because the flags below only look for the letters: without it "AXB"
    // would pass as both streams. "BA" means the same as "AB".
    if (which != "A" && which != "B" && which != "AB" && which != "BA")
        return context.Usage("--streams is A, B or AB");
    options.streamA = which.contains('A');
    options.streamB = which.contains('B');
    // The isSet test comes first, so a length that was not given is not parsed and keeps the
    // default of RecordOptions. The same goes for --size and --rotate.
    if (parser.isSet(duration) && !ParseDuration(parser.value(duration), &options.duration))
        return context.Usage("--duration is a length of time: 90, 90s, 15m, 2h");
    if (parser.isSet(size) && !ParseSize(parser.value(size), &options.size))
        return context.Usage("--size is a number of bytes: 1000000, 64K, 100M, 2G");
    if (parser.isSet(rotate) && !ParseDuration(parser.value(rotate), &options.rotate))
        return context.Usage("--rotate is a length of time: 90, 90s, 15m, 2h");
    options.output = NativePath(parser.value(output));
    // The option has a default, so this is reached by an explicitly empty --output.
    if (options.output.empty())
        return context.Usage("--output needs a pattern");
    // An empty target means no live output, and the checks further down depend on that.
    options.etiOut = parser.isSet(etiOut) ? NativePath(parser.value(etiOut)) : std::string();
    // Checked even without --eti-out, so a mistyped stream is reported rather than ignored.
    const QString live = parser.value(etiStream).toUpper();
    if (live != "A" && live != "B")
        return context.Usage("--eti-stream is A or B");
    options.etiStreamA = live == "A";
    // The live output needs a stream that is being recorded. As --eti-stream defaults to A,
    // "--streams B --eti-out -" is refused until "--eti-stream B" is added; without --eti-out the
    // combination does not matter.
    if (!options.etiOut.empty() && !(options.etiStreamA ? options.streamA : options.streamB))
        return context.Usage("--eti-stream must be one of the recorded --streams");
    // The default "raw" goes through the same parser as a given form, so etiForm is set from the
    // option in either case.
    if (!dab::ParseEtiFileForm(parser.value(etiForm).toStdString(), &options.etiForm))
        return context.Usage("--eti-form is raw, streamed or framed");
    // Like the live output, an empty name stands for no status file.
    options.statusFile = parser.isSet(statusFile) ? NativePath(parser.value(statusFile)) : std::string();
    options.force = parser.isSet(force);
    options.quiet = parser.isSet(quiet);

    // A reader of the live output that goes away ends that output, not the
    // recording.
    if (!options.etiOut.empty())
        std::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, writing to a closed pipe or socket fails with EPIPE instead of ending
    // the process. The setting covers the whole process and is made before the run starts; without
    // --eti-out the signal keeps its former handling.
    CRecordRun run(context, options);
    return run.Run();
}

} // namespace vorntool
