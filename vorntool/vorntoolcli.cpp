#include "vorntool/vorntoolcli.h"

#include "vorntool/commandtable.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace vorntool {

namespace {

constexpr int kSummaryColumn = 25;

// The overview of --help: what vorntool is for, its commands from the
// table, and the exit status.
QString Description()
{
    QString text =
        "Tells what a VORN stream recording (StreamA.vrn, StreamB.vrn) holds and\n"
        "takes it to and from the ETI files of the DAB tools; records, plays and\n"
        "watches the card without a window.\n"
        "\n"
        "Commands:\n";
    for (const ToolCommand& command : ToolCommands()) {
        QString line = QString("  ") + command.synopsis;
        line = line.leftJustified(kSummaryColumn - 2) + "  ";
        const QString indent(kSummaryColumn, ' ');
        text += line + QString(command.summary).replace("\n", "\n" + indent) + "\n";
    }
    text +=
        "\n"
        "'vorntool COMMAND --help' tells a command's options.\n"
        "\n"
        "Exit status: 0 done (check: the data is whole); 1 the data is not whole, not\n"
        "recognised or empty (check), a file is not a recording (info), damaged ETI\n"
        "records dropped or a wrong frame count (export, import); 2 a file could not\n"
        "be read or written, or a wrong command line; 130 interrupted. record, play\n"
        "and status: 0 whole (a signal is a normal end), both lines up; 1 the card\n"
        "lost words or sent idle bytes, a file was not written whole, an alarm is\n"
        "lit; 2 no card or another error.";
    return text;
}

// "info, check, export, import, make-eti"
QString CommandNames(const char* last)
{
    QStringList names;
    for (const ToolCommand& command : ToolCommands())
        names << command.name;
    QString text = names.join(", ");
    if (last != nullptr && names.size() > 1)
        text = names.mid(0, names.size() - 1).join(", ") + last + names.last();
    return text;
}

} // namespace

int CVornToolCli::Run(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(Description());
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // -V and --version as the DAB and GNU tools have it; -v stays free.
    const QCommandLineOption help = HelpOption();
    const QCommandLineOption version({"V", "version"}, "Displays version information.");
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument("command", CommandNames(" or ") + ".", "COMMAND [ARGS...]");
    const CCommandContext tool(QString(), m_cancel);
    if (!parser.parse(arguments))
        return tool.Usage(parser.errorText().toStdString());
    if (parser.isSet(version)) {
        PrintText(QString("%1 %2\n")
                      .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion())
                      .toStdString());
        return kExitOk;
    }
    if (parser.isSet(help)) {
        PrintText(HelpText(parser, QString()));
        return kExitOk;
    }
    if (parser.positionalArguments().isEmpty())
        return tool.Usage("a command is needed (" + CommandNames(nullptr).toStdString() + ")");
    const QString word = parser.positionalArguments().first();
    for (const ToolCommand& command : ToolCommands()) {
        if (word == command.name)
            return command.run(CCommandContext(word, m_cancel), arguments);
    }
    return tool.Usage("'" + word.toStdString() + "' is not a command (" + CommandNames(nullptr).toStdString() + ")");
}

} // namespace vorntool
