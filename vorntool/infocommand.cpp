// vorntool info: the header of each recording.
#include "vorntool/commandtable.h"

#include "dab/recordingfile.h"
#include "dab/reportformat.h"

#include <QCommandLineParser>

#include <algorithm>
#include <utility>
#include <vector>

namespace vorntool {

// Goes through the files one by one and keeps going after a bad one, so one unreadable file does
// not hide the others. The exit status gathers the trouble met on the way.
int RunInfoCommand(const CCommandContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Shows the header of each recording: whether it is finished (bytes 32-35 hold\n"
        "13), the start and closing times as local date and time, the data length\n"
        "and what it lasts at the line rate (2.048 Mbit/s), and the status fields.\n"
        "With --json: a JSON array of one object per file, its times in ISO 8601\n"
        "with the offset from UTC; a file that is not a recording has its reason.\n"
        "\n"
        "FILE '-' is standard input (read to its end for the data length).");
    const QCommandLineOption json("json", "Print the headers as a JSON array of objects.");
    parser.addOption(json);
    parser.addPositionalArgument("FILE", "A stream recording (.vrn).", "FILE...");
    int status = 0;
    if (!context.Parse(parser, arguments, &status))
        return status;
    if (parser.positionalArguments().isEmpty())
        return context.Usage("a recording to show is needed");
    int result = kExitOk;
    bool first = true;
    std::vector<std::pair<std::string, dab::RecordingInfo>> shown;
    for (const QString& file : parser.positionalArguments()) {
        const std::string path = NativePath(file);
        dab::RecordingInfo info;
        dab::FileError error;
        if (!dab::ReadRecordingInfo(path, &info, &error, {context.Cancel(), {}})) {
            // A cancelled read ends the whole command, and headers collected for --json are not
            // printed. Any other failure is reported, and the loop goes on with the next file.
            if (context.Cancelled())
                return context.Failed(error.path, error.reason);
            context.Failed(error.path, error.reason);
            result = kExitTrouble;
            continue;
        }
        const bool recording = info.header.state != record::HeaderState::NotARecording;
        if (!recording) {
            PrintWarning(path, std::string("not a recording (") + info.header.reason + ")");
            // max keeps a higher status that an earlier file has set, so a file that is no
            // recording cannot lower it.
            result = std::max(result, kExitNotWhole);
        }
        // The JSON list also takes files that are not recordings, with their reason. In the text
        // form the warning above is all they get.
        if (parser.isSet(json))
            shown.emplace_back(path, info);
        else if (recording)
            PrintText((first ? "" : "\n") + dab::FormatInfo(path, info));
        // first stays true until a recording has been handled, so the blank line stands only
        // between two blocks. With a foreign file and then two recordings, the first block starts
        // without one and the second gets it.
        first = first && !recording;
    }
    // Printed once after the loop, so that the output is a single array; files that could not be
    // read are not in it.
    if (parser.isSet(json))
        PrintText(dab::FormatInfoJson(shown));
    return result;
}

} // namespace vorntool
