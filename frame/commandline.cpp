#include "frame/commandline.h"

#include "frame/programprofile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace frame {

void PrepareCommandLine(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "--help-all", "-v", "--version"}) {
            // An explicit -platform on the command line still wins.
            if (std::strcmp(argv[i], option) == 0) {
                setenv("QT_QPA_PLATFORM", "offscreen", 1);
                return;
            }
        }
    }
}

bool AcceptCommandLine(const ProgramProfile& profile)
{
    QCoreApplication::setApplicationName(QString::fromStdString(profile.name));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORN_VERSION));
    // The desktop entry of the program is named after its executable
    // (vornrecord.desktop): the desktop shows the entry's icon and name.
    QGuiApplication::setDesktopFileName(
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());

    QCommandLineParser parser;
    if (!profile.description.empty())
        parser.setApplicationDescription(QString::fromStdString(profile.description));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(*QCoreApplication::instance());
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        std::fprintf(stderr, "%s: Unexpected argument '%s'.\n",
                     qPrintable(QCoreApplication::applicationName()),
                     qPrintable(positional.front()));
        return false;
    }
    return true;
}

} // namespace frame
