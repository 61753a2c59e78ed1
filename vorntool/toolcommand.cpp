/*
 * Holds what the commands have in common: parsing their options, building help text, printing
 * results and warnings, and reading or formatting durations and frame counts. A command passes its
 * parser to Parse and goes on only if that returns true; otherwise the exit status is already set.
 * Warnings and usage errors go to standard error, so they don't mix with data a command writes to
 * standard output.
 */
#include "vorntool/toolcommand.h"

#include "dab/eti.h"
#include "dab/reportformat.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <cstdio>

namespace vorntool {

// The arguments must hold the program name and then the command word. On false, status holds the
// exit code, for a usage error or for help that was shown; on true it is left untouched.
bool CCommandContext::Parse(QCommandLineParser& parser, const QStringList& arguments, int* status) const
{
    const QCommandLineOption help = HelpOption();
    parser.addOption(help);
    // The command word stays out of the options and files.
    QStringList rest = arguments;
    rest.removeAt(1);
    if (!parser.parse(rest)) {
        *status = Usage(parser.errorText().toStdString());
        return false;
    }
    if (parser.isSet(help)) {
        PrintText(HelpText(parser, m_command));
        *status = kExitOk;
        return false;
    }
    return true;
}

// Without a command the hint reads 'vorntool --help'; with one, the word and a space are put
// before the option.
int CCommandContext::Usage(const std::string& message) const
{
    std::fprintf(stderr, "vorntool: %s\nTry 'vorntool %s--help' for more.\n", message.c_str(),
                 m_command.isEmpty() ? "" : (m_command.toStdString() + " ").c_str());
    return kExitTrouble;
}

// The reason is printed in either case, but a cancelled command returns the interrupted status, so
// a failure that follows from the cancelling isn't reported as ordinary trouble.
int CCommandContext::Failed(const std::string& path, const std::string& reason) const
{
    PrintWarning(path, reason);
    return Cancelled() ? kExitInterrupted : kExitTrouble;
}

QCommandLineOption HelpOption()
{
    return QCommandLineOption({"h", "help"}, "Displays help on commandline options.");
}

std::string HelpText(const QCommandLineParser& parser, const QString& command)
{
    QString text = parser.helpText();
    // The parser's usage line begins with the path as the program was started.
    const QString started = "Usage: " + QCoreApplication::arguments().value(0);
    // Replaced only where the start matches exactly; otherwise the parser's text is kept as it is.
    if (text.startsWith(started))
        text.replace(0, started.size(), command.isEmpty() ? "Usage: vorntool" : "Usage: vorntool " + command);
    return text.toStdString();
}

std::string NativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

void PrintText(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void PrintResult(const std::string& output, const std::string& text)
{
    // An output of "-" stands for standard output, so the report goes to standard error to stay
    // out of the data.
    if (output == "-")
        std::fputs(text.c_str(), stderr);
    else
        PrintText(text);
}

void PrintWarning(const std::string& path, const std::string& text)
{
    std::fprintf(stderr, "vorntool: %s: %s\n", path.c_str(), text.c_str());
}

QCommandLineOption OutputOption(const char* what)
{
    return QCommandLineOption({"o", "output"}, QString("Write %1 to FILE.").arg(what), "FILE");
}

QCommandLineOption QuietOption()
{
    return QCommandLineOption("quiet", "No progress on standard error.");
}

QCommandLineOption FormatOption()
{
    return QCommandLineOption("format",
                              "The ETI file form: raw (6144-byte frames), streamed (each frame after its 16-bit "
                              "length) or framed (a 32-bit frame count, then streamed). Default: raw.",
                              "FORM", "raw");
}

// One unit letter is cut off and the rest must be a plain number: "1.5h" becomes 1.5 times 3600,
// or 5400000 ms. Blanks around the text are trimmed, but "5 m" leaves "5 " and is refused.
bool ParseDuration(const QString& text, std::chrono::milliseconds* duration)
{
    constexpr double kMaxSeconds = 366.0 * 24 * 3600;
    QString number = text.trimmed();
    double unit = 1;
    if (number.endsWith('s')) {
        number.chop(1);
    } else if (number.endsWith('m')) {
        unit = 60;
        number.chop(1);
    } else if (number.endsWith('h')) {
        unit = 3600;
        number.chop(1);
    }
    // Digits and one point only: no sign, exponent, blank, "inf" or "nan".
    if (number.isEmpty() || number.count('.') > 1 || number == ".")
        return false;
    for (QChar c : number) {
        if (!c.isDigit() && c != '.')
            return false;
    }
    bool ok = false;
    const double seconds = number.toDouble(&ok) * unit;
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > kMaxSeconds)
        return false;
    *duration = std::chrono::milliseconds(std::llround(seconds * 1000));
    // Rounding can turn a positive time into zero: 0.0001 s is 0.1 ms. The result has been written
    // by then, so callers may use it only when true is returned.
    return duration->count() > 0;
}

void WarnDamagedRecords(const std::string& path, uint64_t records, uint64_t bytes)
{
    PrintWarning(path, std::to_string(records) + (records == 1 ? " damaged record, " : " damaged records, ")
                           + std::to_string(bytes) + " bytes up to the next record dropped");
}

void WarnFrameCount(const std::string& path, uint64_t stated, uint64_t frames)
{
    PrintWarning(path, "the file states " + std::to_string(stated) + " frames but holds " + std::to_string(frames));
}

// The playing time is the count times the length of one ETI frame, and a count of one gets the
// singular word.
std::string FormatFrames(uint64_t frames)
{
    return std::to_string(frames) + (frames == 1 ? " frame (" : " frames (")
           + dab::FormatDuration(frames * dab::kEtiFrameSeconds) + ")";
}

} // namespace vorntool
