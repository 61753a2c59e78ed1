// vorntool make-eti: a test ensemble of DAB audio services carrying sine
// tones.
#include "vorntool/commandtable.h"

#include "dab/eti.h"
#include "dab/etimultiplexer.h"
#include "dab/testensemblefile.h"
#include "vorntool/workprogress.h"

#include <QCommandLineParser>

#include <cmath>

namespace vorntool {

namespace {

// Stays below 24,000 Hz, half the 48 kHz sampling rate, above which a tone can't be represented.
constexpr unsigned kMaxHertz = 20000;
// 86,400 seconds, which at 24 ms a frame is 3,600,000 frames.
constexpr double kMaxSeconds = 24 * 3600.0;

} // namespace

// Checks the options one after the other into a TestEnsembleRequest, then has MakeTestEnsemble
// write the file. The first problem returns a usage result, so writing starts after the whole
// request has passed. A failure of the writing itself goes through context.Failed with the path
// and reason the library gave.
int RunMakeEtiCommand(const CCommandContext& context, const QStringList& arguments)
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
        "starts again from 0.\n"
        "\n"
        "OUT '-' is standard output. Progress goes to standard error on a terminal\n"
        "for a long ensemble.");
    const QCommandLineOption output = OutputOption("the ETI file");
    const QCommandLineOption seconds("seconds", "Length in seconds (24 ms frames).", "N");
    const QCommandLineOption ensemble("ensemble", "The ensemble label (default \"VORN TEST\").", "LABEL",
                                      "VORN TEST");
    const QCommandLineOption service("service",
                                     "A service with this label and a tone of HERTZ Hz (1 to 20000); may be "
                                     "given up to 9 times. Default: one service, \"Tone 1000 Hz\":1000.",
                                     "LABEL:HERTZ");
    const QCommandLineOption format = FormatOption();
    const QCommandLineOption quiet = QuietOption();
    for (const QCommandLineOption& o : {output, seconds, ensemble, service, format, quiet})
        parser.addOption(o);
    int status = 0;
    // Parse may settle the call by itself; status then holds what to return.
    if (!context.Parse(parser, arguments, &status))
        return status;
    if (!parser.positionalArguments().isEmpty())
        return context.Usage("make-eti takes no file argument (-o OUT.eti names the output)");
    if (!parser.isSet(output))
        return context.Usage("an output file is needed (-o OUT.eti)");
    if (!parser.isSet(seconds))
        return context.Usage("the length is needed (--seconds N)");
    bool ok = false;
    const double length = parser.value(seconds).toDouble(&ok);
    if (!ok || !std::isfinite(length) || length <= 0 || length > kMaxSeconds)
        return context.Usage("--seconds is a length from 0.024 to 86400");

    dab::TestEnsembleRequest request;
    // Rounded to the nearest whole frame: 1 second is 41.67 frames and becomes 42, so the file
    // lasts 1.008 seconds.
    request.frames = static_cast<uint64_t>(std::llround(length / dab::kEtiFrameSeconds));
    // A positive length can still round to nothing: 0.01 seconds is 0.42 of a frame.
    if (request.frames == 0)
        return context.Usage("--seconds is a length from 0.024 to 86400");
    request.label = parser.value(ensemble).toStdString();
    if (const std::string problem = dab::LabelProblem(request.label); !problem.empty())
        return context.Usage("--ensemble: " + problem);
    QStringList services = parser.values(service);
    // The default is put in as text, so it goes through the same parsing and checks as a given
    // service.
    if (services.isEmpty())
        services << "Tone 1000 Hz:1000";
    if (services.size() > static_cast<int>(dab::kMaxTestServices))
        return context.Usage("at most 9 services fit the 864 CU of a frame (96 CU each)");
    for (const QString& s : services) {
        // Split at the last colon, so the label part may hold colons itself: "News: 1:440" gives
        // "News: 1" and 440 Hz.
        const int colon = s.lastIndexOf(':');
        dab::TestEnsembleRequest::Service entry;
        entry.label = s.left(colon).toStdString();
        const unsigned hz = colon < 0 ? 0 : s.mid(colon + 1).toUInt(&ok);
        // Without a colon no conversion runs and ok keeps an earlier value, so that case is tested
        // by itself. Text such as "440.5" or "-5" fails the conversion.
        if (colon < 0 || !ok || hz < 1 || hz > kMaxHertz)
            return context.Usage("--service is LABEL:HERTZ, HERTZ from 1 to 20000 ('" + s.toStdString() + "')");
        if (const std::string problem = dab::LabelProblem(entry.label); !problem.empty())
            return context.Usage("--service: " + problem + " ('" + s.toStdString() + "')");
        entry.hz = hz;
        request.services.push_back(entry);
    }
    if (!dab::ParseEtiFileForm(parser.value(format).toStdString(), &request.form))
        return context.Usage("--format is raw, streamed or framed");

    const std::string out = NativePath(parser.value(output));
    dab::FileError error;
    CWorkProgress progress("make-eti", parser.isSet(quiet), CWorkProgress::Unit::Frames);
    const bool made = dab::MakeTestEnsemble(request, out, &error, progress.Work(context));
    // Runs on success and failure alike, before either message is printed.
    progress.Done();
    if (!made)
        return context.Failed(error.path, error.reason);
    std::string text = out + ": " + FormatFrames(request.frames) + ", " + dab::EtiFileFormName(request.form)
                       + ", mode I, ensemble \"" + request.label + "\" (0xE100)\n";
    // The identifiers are worked out here, not returned by MakeTestEnsemble, so they have to agree
    // with what it writes: the first service shows as 0xE101, a ninth as 0xE109.
    for (size_t i = 0; i < request.services.size(); ++i)
        text += "  service 0x" + QString::number(0xE101 + static_cast<int>(i), 16).toUpper().toStdString()
                + " \"" + request.services[i].label + "\", " + std::to_string(request.services[i].hz)
                + " Hz, sub-channel " + std::to_string(i) + "\n";
    // 60 seconds is 2,500 frames, ten whole periods; 10 seconds is 417 frames, which leaves 167
    // over and gives the seam text.
    text += request.frames % 250 == 0
                ? "  loops seamlessly (whole 6-second periods)\n"
                : "  not a whole number of 6-second periods: a loop of the file shows a seam\n";
    PrintResult(out, text);
    return kExitOk;
}

} // namespace vorntool
