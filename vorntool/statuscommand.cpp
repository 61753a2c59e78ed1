// vorntool status: the card's stream status as the Stream Status dialog
// shows it, for a person (text), a script (JSON, JSON Lines with --watch)
// or a monitoring system (the node_exporter textfile collector).
#include "vorntool/commandtable.h"

#include "cardlib/cardstatus.h"
#include "dab/atomicfile.h"
#include "session/sessionprofile.h"
#include "vorntool/cardsession.h"
#include "vorntool/linestatus.h"

#include <QCommandLineParser>

#include <chrono>
#include <cmath>
#include <thread>

namespace vorntool {

namespace {

// Longest wait for the first reading before the command gives up.
constexpr uint32_t kFirstPollMs = 5000;
constexpr double kMaxWatchSeconds = 24 * 3600.0;

// The steps run in order and stop at the first that fails. A text that was not written whole never
// reaches Commit, and reason is set on failure alone.
bool WriteWhole(const std::string& path, const std::string& text, std::string* reason)
{
    dab::CAtomicFile file;
    dab::FileError error;
    if (file.Create(path, &error) && file.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size())
        && file.Commit(&error))
        return true;
    *reason = error.reason;
    return false;
}

} // namespace

// Reads the options, opens the card, waits for its first poll, then prints one reading or, with
// --watch, one each period until a signal. Options are all checked before the card is opened, so a
// mistake in them does not touch it.
int RunStatusCommand(const CCommandContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Opens the DAVUR1 card and reads its status words with the requests and the\n"
        "decoding of the Stream Status dialog: the LEDs of each stream (framing, loss\n"
        "of signal, AIS, Full, Empty, Alarm and the rest), the framing type, the\n"
        "words waiting, the card's number and versions. Exit status 0 when both lines\n"
        "are up with a framing and no alarm is lit, 1 otherwise, 2 on an error (no\n"
        "card). With --watch the last reading gives it.");
    const QCommandLineOption json("json", "One JSON object (with --watch: one a line, JSON Lines).");
    const QCommandLineOption watch("watch", "Read again every SECONDS until a signal.", "SECONDS");
    const QCommandLineOption prometheus("prometheus",
                                        "Also write the node_exporter textfile-collector format to FILE (replaced "
                                        "whole at each reading).",
                                        "FILE");
    for (const QCommandLineOption& o : {json, watch, prometheus})
        parser.addOption(o);
    int status = 0;
    if (!context.Parse(parser, arguments, &status))
        return status;
    if (!parser.positionalArguments().isEmpty())
        return context.Usage("status takes no file argument");
    // Zero stands for a single reading; the range below keeps --watch from giving it.
    double period = 0;
    if (parser.isSet(watch)) {
        bool ok = false;
        period = parser.value(watch).toDouble(&ok);
        // The finite test is needed for nan, which compares false with both bounds and would pass
        // them.
        if (!ok || !std::isfinite(period) || period < 0.1 || period > kMaxWatchSeconds)
            return context.Usage("--watch is a number of seconds from 0.1 to 86400");
    }
    const std::string textfile = parser.isSet(prometheus) ? NativePath(parser.value(prometheus)) : std::string();

    CCardSession card(context, session::RecordSessionProfile());
    if (!card.Open())
        return kExitTrouble;
    // Without this wait the first reading could show words that no poll has filled yet.
    if (!card.Status().WaitForPollAfter(0, kFirstPollMs)) {
        card.PrintMessages();
        std::fprintf(stderr, "vorntool status: the card's status could not be read\n");
        return kExitTrouble;
    }
    int result = kExitOk;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        uint32_t words[kCardStatusWords];
        card.Status().Words(words);
        const CardLineStatus line = DecodeLineStatus(words);
        const std::time_t now = std::time(nullptr);
        card.PrintMessages();
        PrintText(parser.isSet(json) ? FormatStatusJson(line, now, period > 0) : FormatStatusText(line));
        // Overwritten at each reading, so a line that was down and came back gives 0 if the last
        // reading is good.
        result = line.ExitCode();
        if (!textfile.empty()) {
            std::string reason;
            if (!WriteWhole(textfile, FormatStatusPrometheus(line, now), &reason)) {
                PrintWarning(textfile, reason);
                // A text file that cannot be written ends the command even with --watch.
                return kExitTrouble;
            }
        }
        if (period <= 0)
            break;
        // Added to the planned time, so the time a reading takes does not stretch the period.
        // Rounded to whole milliseconds: 0.2506 s gives 251. After a reading longer than the
        // period the next follows at once.
        next += std::chrono::milliseconds(std::llround(period * 1000));
        // Short sleeps let a signal end even a day's wait within about 20 ms.
        while (!context.Cancelled() && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (context.Cancelled())
            break;
        // An empty line parts the text readings. In JSON Lines it would be a line without an
        // object.
        if (!parser.isSet(json))
            PrintText("\n");
    }
    return result;
}

} // namespace vorntool
