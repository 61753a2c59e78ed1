// vorntool play: VORNReplay's playing without its window: files to the
// card's outputs A and B through the replay engine.
#include "vorntool/commandtable.h"
#include "vorntool/playrun.h"

#include <QCommandLineParser>

namespace vorntool {

// Turns the arguments into PlayOptions and hands them to one CPlayRun, whose exit status becomes
// the command's. Each check returns before the run object exists, so a usage error never touches
// the card or the files.
int RunPlayCommand(const CCommandContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Plays files to the DAVUR1 card's outputs A and B as VORNReplay does (the same\n"
        "engine and register sequences): the pre-load, the feeding passes, and at a\n"
        "file's end the program's rule (back to its start, the last block repeated),\n"
        "until SIGINT, SIGTERM, SIGHUP or --duration. Exit status 0 when done, 1 when\n"
        "the card had to send idle bytes while a file still had data, 2 on an error.");
    const QCommandLineOption fileA({"A", "stream-a"}, "The file that stream A plays.", "FILE");
    const QCommandLineOption fileB({"B", "stream-b"}, "The file that stream B plays.", "FILE");
    const QCommandLineOption once("once",
                                  "Each file to its end once, exactly its bytes; then the line idles and the "
                                  "command ends when both have played out.");
    const QCommandLineOption payload(
        "payload",
        "Only what the file carries: a recording without its 1024-byte header; ETI(NI) frames (a recording "
        "of them, or an ETI file of any form) as whole frames, so that the loop joins one frame to the next.");
    const QCommandLineOption duration("duration", "Play for TIME: 90, 90s, 15m, 2h.", "TIME");
    const QCommandLineOption quiet = QuietOption();
    // An option is known to the parser only when it is in this list; a new one must be added here
    // as well as read below.
    for (const QCommandLineOption& o : {fileA, fileB, once, payload, duration, quiet})
        parser.addOption(o);
    int status = 0;
    // When Parse returns false the command ends here with the status it has filled in.
    if (!context.Parse(parser, arguments, &status))
        return status;
    if (!parser.positionalArguments().isEmpty())
        return context.Usage("play takes its files with -A and -B");
    PlayOptions options;
    // An empty name means that the stream does not play; CPlayRun relies on this to skip it.
    options.fileA = parser.isSet(fileA) ? NativePath(parser.value(fileA)) : std::string();
    options.fileB = parser.isSet(fileB) ? NativePath(parser.value(fileB)) : std::string();
    if (options.fileA.empty() && options.fileB.empty())
        return context.Usage("a file to play is needed (-A FILE, -B FILE)");
    // At least one name is set by now, so testing fileA for empty is enough before the two are
    // compared.
    if (!options.fileA.empty() && options.fileA == options.fileB)
        return context.Usage("one file cannot play on both streams (each holds its file alone)");
    // Without --duration the parse is skipped and the length stays 0, which the run takes as no
    // limit.
    if (parser.isSet(duration) && !ParseDuration(parser.value(duration), &options.duration))
        return context.Usage("--duration is a length of time: 90, 90s, 15m, 2h");
    // Both flags may be set together: payload then chooses the bytes and once the rule at their
    // end.
    options.once = parser.isSet(once);
    options.payload = parser.isSet(payload);
    options.quiet = parser.isSet(quiet);
    CPlayRun run(context, options);
    return run.Run();
}

} // namespace vorntool
