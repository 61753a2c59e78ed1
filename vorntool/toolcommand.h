#pragma once
// What every vorntool command shares: the exit codes, the way a command's
// own options are parsed and its failures reported, and the small output
// helpers. A command is one function in a file of its own (see
// commandtable.h); results go to standard output, a failure is one line on
// standard error, "vorntool: FILE: reason".
#include <QCommandLineOption>
#include <QString>
#include <QStringList>

#include <utility>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

class QCommandLineParser;

namespace vorntool {

constexpr int kExitOk = 0;
constexpr int kExitNotWhole = 1;
constexpr int kExitTrouble = 2;
constexpr int kExitInterrupted = 130;

// The command that runs: its word, and the cancel flag that a signal
// handler sets to stop a long operation at its next chunk.
class CCommandContext {
public:
    CCommandContext(QString command, const std::atomic<bool>* cancel) : m_command(std::move(command)), m_cancel(cancel)
    {
    }

    const QString& Command() const { return m_command; }
    const std::atomic<bool>* Cancel() const { return m_cancel; }
    bool Cancelled() const { return m_cancel != nullptr && m_cancel->load(); }

    // Parses the command's arguments (the whole command line, the command
    // word included); false with the exit status in *status when the
    // command ends here (its help shown, or an error).
    bool Parse(QCommandLineParser& parser, const QStringList& arguments, int* status) const;
    // A wrong command line: the message and a hint at the command's help.
    int Usage(const std::string& message) const;
    // A file that could not be read or written; 130 when the cancel flag
    // ended the work.
    int Failed(const std::string& path, const std::string& reason) const;

private:
    QString m_command;
    const std::atomic<bool>* m_cancel;
};

// "-h, --help": vorntool's own help, without the toolkit's --help-all.
QCommandLineOption HelpOption();
// The parser's help, its usage line naming "vorntool" and the command (when
// not empty) instead of the path vorntool was started by.
std::string HelpText(const QCommandLineParser& parser, const QString& command);
// The file name as the system spells it.
std::string NativePath(const QString& path);
// Text to standard output, flushed.
void PrintText(const std::string& text);
// What a command that writes OUT made: on standard output, or on standard
// error when OUT is "-" and standard output carries the data itself.
void PrintResult(const std::string& output, const std::string& text);
// One line to standard error: "vorntool: PATH: TEXT".
void PrintWarning(const std::string& path, const std::string& text);
// "-o FILE", "--output FILE".
QCommandLineOption OutputOption(const char* what);
// "--quiet": no progress on standard error.
QCommandLineOption QuietOption();
// "--format raw|streamed|framed".
QCommandLineOption FormatOption();
// A length of time as the commands take it: "90" or "90s" (seconds), "15m"
// (minutes), "2h" (hours); a decimal fraction is allowed ("1.5h"). False for
// anything else, for 0 and for more than a year.
bool ParseDuration(const QString& text, std::chrono::milliseconds* duration);
// What an ETI file's damage cost: "N damaged records, M bytes up to the
// next record dropped"; and a framed file's count that is not its frames.
void WarnDamagedRecords(const std::string& path, uint64_t records, uint64_t bytes);
void WarnFrameCount(const std::string& path, uint64_t stated, uint64_t frames);
// "N frames (the time they last)".
std::string FormatFrames(uint64_t frames);

} // namespace vorntool
