// vorntool info: the header of each recording.
#include "vorntool/commandtable.h"

#include "dab/recordingfile.h"
#include "dab/reportformat.h"

#include <QCommandLineParser>

#include <algorithm>

namespace vorntool {

int RunInfoCommand(const CCommandContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Shows the header of each recording: whether it is finished (bytes 32-35 hold\n"
        "13), the start and closing times as local date and time, the data length\n"
        "and what it lasts at the line rate (2.048 Mbit/s), and the status fields.");
    parser.addPositionalArgument("FILE", "A stream recording (.vrn).", "FILE...");
    int status = 0;
    if (!context.Parse(parser, arguments, &status))
        return status;
    if (parser.positionalArguments().isEmpty())
        return context.Usage("a recording to show is needed");
    int result = kExitOk;
    bool first = true;
    for (const QString& file : parser.positionalArguments()) {
        const std::string path = NativePath(file);
        dab::RecordingInfo info;
        dab::FileError error;
        if (!dab::ReadRecordingInfo(path, &info, &error)) {
            context.Failed(error.path, error.reason);
            result = kExitTrouble;
            continue;
        }
        if (info.header.state == record::HeaderState::NotARecording) {
            PrintWarning(path, std::string("not a recording (") + info.header.reason + ")");
            result = std::max(result, kExitNotWhole);
            continue;
        }
        PrintText((first ? "" : "\n") + dab::FormatInfo(path, info));
        first = false;
    }
    return result;
}

} // namespace vorntool
