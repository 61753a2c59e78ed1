#pragma once
// vorntool's command line: one command word (info, check, export, import,
// make-eti) with its own options, parsed with QCommandLineParser, over the
// operations of the DAB library. Results go to standard output; a failure
// is one line on standard error, "vorntool: FILE: reason".
//
// Exit status: 0 done (check: the data is whole); 1 check: the data is not
// whole or not recognised, info: a file is not a recording; 2 a file could
// not be read or written, or the command line is wrong; 130 interrupted.
#include <QStringList>

#include <atomic>
#include <string>

class QCommandLineParser;

namespace vorntool {

constexpr int kExitOk = 0;
constexpr int kExitNotWhole = 1;
constexpr int kExitTrouble = 2;
constexpr int kExitInterrupted = 130;

class CVornToolCli {
public:
    // cancel: set from a signal handler to stop a long operation.
    explicit CVornToolCli(const std::atomic<bool>* cancel) : m_cancel(cancel) {}

    // arguments as QCoreApplication::arguments() gives them.
    int Run(const QStringList& arguments);

private:
    int Info(const QStringList& arguments);
    int Check(const QStringList& arguments);
    int Export(const QStringList& arguments);
    int Import(const QStringList& arguments);
    int MakeEti(const QStringList& arguments);

    // Parses a command's arguments; false with the exit status in *status
    // when the command ends here (help shown, or an error).
    bool Parse(QCommandLineParser& parser, const QStringList& arguments, int* status);
    int Usage(const std::string& message);
    int Failed(const std::string& path, const std::string& reason);

    const std::atomic<bool>* m_cancel;
    QString m_command;
};

} // namespace vorntool
