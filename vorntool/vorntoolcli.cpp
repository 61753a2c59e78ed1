#include "vorntool/vorntoolcli.h"

#include "dab/recordingfile.h"
#include "dab/etimultiplexer.h"
#include "dab/reportformat.h"
#include "dab/testensemblefile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace vorntool {

namespace {

const char* const kDescription =
    "Tells what a VORN stream recording (StreamA.vrn, StreamB.vrn) holds and\n"
    "takes it to and from the ETI files of the DAB tools.\n"
    "\n"
    "Commands:\n"
    "  info FILE...           the header of each recording: finished or not, start\n"
    "                         and closing time, data length, status fields\n"
    "  check FILE             what the data is (ETI(NI) at any offset and in any bit\n"
    "                         form, or the simulated card's counting words) and\n"
    "                         whether it is whole\n"
    "  export FILE -o OUT     the ETI(NI) frames of a recording as an ETI file\n"
    "  import FILE -o OUT     an ETI file as a finished recording for VORNReplay\n"
    "  make-eti -o OUT        a test ensemble of DAB audio services (sine tones)\n"
    "\n"
    "'vorntool COMMAND --help' tells a command's options.\n"
    "\n"
    "Exit status: 0 done (check: the data is whole); 1 the data is not whole or\n"
    "not recognised (check), a file is not a recording (info); 2 a file could not\n"
    "be read or written, or a wrong command line; 130 interrupted.";

constexpr unsigned kMaxHertz = 20000;
constexpr double kMaxSeconds = 24 * 3600.0;

std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

void Print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Warn(const std::string& path, const std::string& text)
{
    std::fprintf(stderr, "vorntool: %s: %s\n", path.c_str(), text.c_str());
}

QCommandLineOption OutputOption(const char* what)
{
    return QCommandLineOption({"o", "output"}, QString("Write %1 to FILE.").arg(what), "FILE");
}

QCommandLineOption FormatOption()
{
    return QCommandLineOption("format",
                              "The ETI file form: raw (6144-byte frames), streamed (each frame after its 16-bit "
                              "length) or framed (a 32-bit frame count, then streamed). Default: raw.",
                              "FORM", "raw");
}

std::string Frames(uint64_t frames)
{
    return std::to_string(frames) + (frames == 1 ? " frame (" : " frames (")
           + dab::FormatDuration(frames * dab::kEtiFrameSeconds) + ")";
}

} // namespace

int CVornToolCli::Usage(const std::string& message)
{
    std::fprintf(stderr, "vorntool: %s\nTry 'vorntool %s--help' for more.\n", message.c_str(),
                 m_command.isEmpty() ? "" : (m_command.toStdString() + " ").c_str());
    return kExitTrouble;
}

int CVornToolCli::Failed(const std::string& path, const std::string& reason)
{
    Warn(path, reason);
    return m_cancel && m_cancel->load() ? kExitInterrupted : kExitTrouble;
}

bool CVornToolCli::Parse(QCommandLineParser& parser, const QStringList& arguments, int* status)
{
    const QCommandLineOption help = parser.addHelpOption();
    // The command word stays out of the options and files.
    QStringList rest = arguments;
    rest.removeAt(1);
    if (!parser.parse(rest)) {
        *status = Usage(parser.errorText().toStdString());
        return false;
    }
    if (parser.isSet(help) || parser.isSet("help-all")) {
        Print(parser.helpText().replace("[options]", m_command + " [options]").toStdString());
        *status = kExitOk;
        return false;
    }
    return true;
}

int CVornToolCli::Run(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument("command", "info, check, export, import or make-eti.", "COMMAND [ARGS...]");
    if (!parser.parse(arguments))
        return Usage(parser.errorText().toStdString());
    if (parser.isSet(version)) {
        Print(QString("%1 %2\n").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion())
                  .toStdString());
        return kExitOk;
    }
    if (parser.isSet(help) || parser.isSet("help-all")) {
        Print(parser.helpText().toStdString());
        return kExitOk;
    }
    if (parser.positionalArguments().isEmpty())
        return Usage("a command is needed (info, check, export, import, make-eti)");
    m_command = parser.positionalArguments().first();
    if (m_command == "info")
        return Info(arguments);
    if (m_command == "check")
        return Check(arguments);
    if (m_command == "export")
        return Export(arguments);
    if (m_command == "import")
        return Import(arguments);
    if (m_command == "make-eti")
        return MakeEti(arguments);
    const std::string unknown = m_command.toStdString();
    m_command.clear();
    return Usage("'" + unknown + "' is not a command (info, check, export, import, make-eti)");
}

int CVornToolCli::Info(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Shows the header of each recording: whether it is finished (bytes 32-35 hold\n"
        "13), the start and closing times as local date and time, the data length\n"
        "and what it lasts at the line rate (2.048 Mbit/s), and the status fields.");
    parser.addPositionalArgument("FILE", "A stream recording (.vrn).", "FILE...");
    int status = 0;
    if (!Parse(parser, arguments, &status))
        return status;
    if (parser.positionalArguments().isEmpty())
        return Usage("a recording to show is needed");
    int result = kExitOk;
    bool first = true;
    for (const QString& file : parser.positionalArguments()) {
        const std::string path = Native(file);
        dab::RecordingInfo info;
        dab::FileError error;
        if (!dab::ReadRecordingInfo(path, &info, &error)) {
            Failed(error.path, error.reason);
            result = kExitTrouble;
            continue;
        }
        if (info.header.state == record::HeaderState::NotARecording) {
            Warn(path, std::string("not a recording (") + info.header.reason + ")");
            result = std::max(result, kExitNotWhole);
            continue;
        }
        Print((first ? "" : "\n") + dab::FormatInfo(path, info));
        first = false;
    }
    return result;
}

int CVornToolCli::Check(const QStringList& arguments)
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
    if (!Parse(parser, arguments, &status))
        return status;
    if (parser.positionalArguments().size() != 1)
        return Usage("one file to check is needed");
    dab::CheckReport report;
    dab::FileError error;
    if (!dab::CheckFile(Native(parser.positionalArguments().first()), &report, &error, m_cancel))
        return Failed(error.path, error.reason);
    Print(parser.isSet(json) ? dab::FormatCheckJson(report) : dab::FormatCheckText(report));
    return report.Whole() ? kExitOk : kExitNotWhole;
}

int CVornToolCli::Export(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Writes the ETI(NI) frames of a recording as an ETI file that the DAB tools\n"
        "play: aligned, in the normal bit form, from the first frame found on. The\n"
        "bytes between a lost and a found sync are dropped (and counted), and so is\n"
        "a partial frame at the end. An ETI file of any form may be given too: its\n"
        "frames are written in the --format asked for.");
    const QCommandLineOption output = OutputOption("the ETI file");
    const QCommandLineOption format = FormatOption();
    parser.addOption(output);
    parser.addOption(format);
    parser.addPositionalArgument("FILE", "A stream recording (or a plain file) that holds ETI(NI).", "FILE");
    int status = 0;
    if (!Parse(parser, arguments, &status))
        return status;
    if (parser.positionalArguments().size() != 1)
        return Usage("one recording to export is needed");
    if (!parser.isSet(output))
        return Usage("an output file is needed (-o OUT.eti)");
    dab::EtiFileForm form;
    if (!dab::ParseEtiFileForm(parser.value(format).toStdString(), &form))
        return Usage("--format is raw, streamed or framed");
    const std::string in = Native(parser.positionalArguments().first());
    const std::string out = Native(parser.value(output));
    dab::ExportResult result;
    dab::FileError error;
    if (!dab::ExportEti(in, out, form, &result, &error, m_cancel))
        return Failed(error.path, error.reason);
    std::string text = out + ": " + Frames(result.frames) + ", " + dab::EtiFileFormName(form) + ", from offset "
                       + std::to_string(result.firstFrameOffset) + " of " + in + " (bit form "
                       + dab::BitFormName(result.form) + ")\n";
    Print(text);
    if (result.syncLosses)
        Warn(in, std::to_string(result.syncLosses) + " sync losses, " + std::to_string(result.droppedBytes)
                     + " bytes between lost and found sync dropped");
    if (result.trailingBytes)
        Warn(in, std::to_string(result.trailingBytes) + " bytes after the last whole frame dropped");
    return kExitOk;
}

int CVornToolCli::Import(const QStringList& arguments)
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
    if (!Parse(parser, arguments, &status))
        return status;
    if (parser.positionalArguments().size() != 1)
        return Usage("one ETI file to import is needed");
    if (!parser.isSet(output))
        return Usage("an output file is needed (-o OUT.vrn)");
    const std::string in = Native(parser.positionalArguments().first());
    const std::string out = Native(parser.value(output));
    dab::ImportResult result;
    dab::FileError error;
    if (!dab::ImportEti(in, out, &result, &error, m_cancel))
        return Failed(error.path, error.reason);
    Print(out + ": finished recording of " + Frames(result.frames) + " from a " + dab::EtiFileFormName(result.form)
          + " ETI file; start " + dab::FormatFileTime(result.startTime) + ", closing "
          + dab::FormatFileTime(result.closingTime) + "\n");
    if (result.framesWithoutSync)
        Warn(in, std::to_string(result.framesWithoutSync) + " frames without a frame sync (imported as they are)");
    if (result.countDiffers)
        Warn(in, "the file states " + std::to_string(result.statedFrames) + " frames but holds "
                     + std::to_string(result.frames));
    if (result.trailingBytes)
        Warn(in, std::to_string(result.trailingBytes) + " bytes after the last whole frame dropped");
    return kExitOk;
}

int CVornToolCli::MakeEti(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Writes a test ensemble: transmission mode I, a FIC with the ensemble (FIG\n"
        "0/0), the sub-channels (FIG 0/1), the services and their components (FIG\n"
        "0/2) and the labels (FIG 1/0, FIG 1/1), and one DAB audio service per\n"
        "--service: MPEG-1 Audio Layer II, 48 kHz stereo, 128 kbit/s, UEP protection\n"
        "level 3 (96 CU), carrying a sine tone. All CRCs hold, FCT and FP run on,\n"
        "TIST is null.\n"
        "\n"
        "A length of whole 6-second periods (250 frames) makes a file that loops\n"
        "seamlessly, as the simulated card repeats an input file\n"
        "(VORN_SIM_INPUT_A=FILE); only the FIC's CIF count, which counts 120 s, then\n"
        "starts again from 0.");
    const QCommandLineOption output = OutputOption("the ETI file");
    const QCommandLineOption seconds("seconds", "Length in seconds (24 ms frames).", "N");
    const QCommandLineOption ensemble("ensemble", "The ensemble label (default \"VORN TEST\").", "LABEL",
                                      "VORN TEST");
    const QCommandLineOption service("service",
                                     "A service with this label and a tone of HERTZ Hz (1 to 20000); may be "
                                     "given up to 9 times. Default: one service, \"Tone 1000 Hz\":1000.",
                                     "LABEL:HERTZ");
    const QCommandLineOption format = FormatOption();
    for (const QCommandLineOption& o : {output, seconds, ensemble, service, format})
        parser.addOption(o);
    int status = 0;
    if (!Parse(parser, arguments, &status))
        return status;
    if (!parser.positionalArguments().isEmpty())
        return Usage("make-eti takes no file argument (-o OUT.eti names the output)");
    if (!parser.isSet(output))
        return Usage("an output file is needed (-o OUT.eti)");
    if (!parser.isSet(seconds))
        return Usage("the length is needed (--seconds N)");
    bool ok = false;
    const double length = parser.value(seconds).toDouble(&ok);
    if (!ok || !std::isfinite(length) || length <= 0 || length > kMaxSeconds)
        return Usage("--seconds is a length from 0.024 to 86400");

    dab::TestEnsembleRequest request;
    request.frames = static_cast<uint64_t>(std::llround(length / dab::kEtiFrameSeconds));
    if (request.frames == 0)
        return Usage("--seconds is a length from 0.024 to 86400");
    request.label = parser.value(ensemble).toStdString();
    if (const std::string problem = dab::LabelProblem(request.label); !problem.empty())
        return Usage("--ensemble: " + problem);
    QStringList services = parser.values(service);
    if (services.isEmpty())
        services << "Tone 1000 Hz:1000";
    if (services.size() > static_cast<int>(dab::kMaxTestServices))
        return Usage("at most 9 services fit the 864 CU of a frame (96 CU each)");
    for (const QString& s : services) {
        const int colon = s.lastIndexOf(':');
        dab::TestEnsembleRequest::Service entry;
        entry.label = s.left(colon).toStdString();
        const unsigned hz = colon < 0 ? 0 : s.mid(colon + 1).toUInt(&ok);
        if (colon < 0 || !ok || hz < 1 || hz > kMaxHertz)
            return Usage("--service is LABEL:HERTZ, HERTZ from 1 to 20000 ('" + s.toStdString() + "')");
        if (const std::string problem = dab::LabelProblem(entry.label); !problem.empty())
            return Usage("--service: " + problem + " ('" + s.toStdString() + "')");
        entry.hz = hz;
        request.services.push_back(entry);
    }
    if (!dab::ParseEtiFileForm(parser.value(format).toStdString(), &request.form))
        return Usage("--format is raw, streamed or framed");

    const std::string out = Native(parser.value(output));
    dab::FileError error;
    if (!dab::MakeTestEnsemble(request, out, &error, m_cancel))
        return Failed(error.path, error.reason);
    std::string text = out + ": " + Frames(request.frames) + ", " + dab::EtiFileFormName(request.form)
                       + ", mode I, ensemble \"" + request.label + "\" (0xE100)\n";
    for (size_t i = 0; i < request.services.size(); ++i)
        text += "  service 0x" + QString::number(0xE101 + static_cast<int>(i), 16).toUpper().toStdString()
                + " \"" + request.services[i].label + "\", " + std::to_string(request.services[i].hz)
                + " Hz, sub-channel " + std::to_string(i) + "\n";
    text += request.frames % 250 == 0
                ? "  loops seamlessly (whole 6-second periods)\n"
                : "  not a whole number of 6-second periods: a loop of the file shows a seam\n";
    Print(text);
    return kExitOk;
}

} // namespace vorntool
