#pragma once
// vorntool's command line: one command word (see commandtable.h) with its
// own options, parsed with QCommandLineParser, over the operations of the
// DAB library.
//
// Exit status: 0 done (check: the data is whole); 1 check: the data is not
// whole or not recognised, info: a file is not a recording; 2 a file could
// not be read or written, or the command line is wrong; 130 interrupted.
#include <QStringList>

#include <atomic>

namespace vorntool {

class CVornToolCli {
public:
    // cancel: set from a signal handler to stop a long operation.
    explicit CVornToolCli(const std::atomic<bool>* cancel) : m_cancel(cancel) {}

    // arguments as QCoreApplication::arguments() gives them.
    int Run(const QStringList& arguments);

private:
    const std::atomic<bool>* m_cancel;
};

} // namespace vorntool
