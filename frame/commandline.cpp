#include "frame/commandline.h"

#include "frame/programprofile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace frame {

namespace {

// A toolkit option that the QApplication takes out of the command line,
// with its value where it has one. Every option is also taken with two
// dashes; only those marked take their value as "-style=fusion" too.
struct ToolkitOption {
    const char* name;
    const char* value;        // the value's name in the help, or null for a flag
    bool bJoinedValue;        // "-name=value" taken as well
    const char* help;
};

constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", "NAME[:OPTIONS]", false, "The platform plugin: xcb, wayland, offscreen, ..."},
    {"platformpluginpath", "PATH", false, "A folder to look for platform plugins in."},
    {"platformtheme", "THEME", false, "The platform theme."},
    {"plugin", "PLUGIN", false, "One more plugin to load (input devices)."},
    {"display", "HOST:SCREEN", false, "The X display (xcb only)."},
    {"geometry", "GEOMETRY", false, "The main window's size and place (xcb only)."},
    {"qwindowgeometry", "GEOMETRY", false, "The main window's size and place."},
    {"qwindowicon", "ICON", false, "The main window's icon."},
    {"qwindowtitle", "TITLE", false, "The main window's title."},
    {"session", "SESSION", false, "The session to restore."},
    {"style", "STYLE", true, "The widget style: fusion, windows, ..."},
    {"stylesheet", "FILE", true, "A style sheet for every widget."},
    {"qmljsdebugger", "PORT", true, "The port of the QML debugger."},
    {"reverse", nullptr, false, "Lays the windows out right to left."},
    {"widgetcount", nullptr, false, "Reports the widgets left over at the end."},
};

constexpr const char* kNoValue = "";

// The option's name without its dashes, and its joined value after '='
// (kNoValue when there is none); null when the argument is no option.
const char* OptionName(const std::string& argument, std::string* name)
{
    if (argument.size() < 2 || argument[0] != '-')
        return nullptr;
    const size_t start = argument[1] == '-' ? 2 : 1;
    const size_t equals = argument.find('=', start);
    *name = argument.substr(start, equals == std::string::npos ? std::string::npos : equals - start);
    return equals == std::string::npos ? kNoValue : argument.c_str() + equals + 1;
}

const ToolkitOption* FindToolkitOption(const std::string& name)
{
    for (const ToolkitOption& option : kToolkitOptions) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

CommandLineRequest Refusal(const std::string& message)
{
    CommandLineRequest request;
    request.answer = CommandLineAnswer::Refuse;
    request.message = message;
    return request;
}

std::string FileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One help line: the option, padded to the column, then its text.
std::string HelpLine(const std::string& option, const char* text)
{
    constexpr size_t kColumn = 28;
    std::string line = "  " + option;
    line += line.size() + 2 > kColumn ? std::string(2, ' ') : std::string(kColumn - line.size(), ' ');
    return line + text + "\n";
}

std::string HelpText(const ProgramProfile& profile, const std::string& invokedAs, bool withToolkit)
{
    std::string text = "Usage: " + FileName(invokedAs) + " [options]\n";
    if (!profile.description.empty())
        text += profile.description + "\n";
    text += "\nOptions:\n";
    text += HelpLine("-h, --help", "Displays help on commandline options.");
    text += HelpLine("--help-all", "Displays help, including the toolkit's options.");
    text += HelpLine("-V, --version", "Displays version information.");
    text += HelpLine("--home", "Works in the home folder, not the one it starts in.");
    if (withToolkit) {
        text += "\nToolkit options (Qt), also with two dashes:\n";
        for (const ToolkitOption& option : kToolkitOptions) {
            std::string form = std::string("-") + option.name;
            if (option.value != nullptr)
                form += std::string(option.bJoinedValue ? "[=]" : " ") + option.value;
            text += HelpLine(form, option.help);
        }
    }
    return text;
}

} // namespace

CommandLineRequest ReadCommandLine(const std::vector<std::string>& arguments)
{
    CommandLineRequest request;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            if (i + 1 < arguments.size())
                return Refusal("Unexpected argument '" + arguments[i + 1] + "'.");
            break;
        }
        std::string name;
        const char* joined = OptionName(argument, &name);
        if (joined == nullptr)
            return Refusal("Unexpected argument '" + argument + "'.");

        CommandLineAnswer answer = CommandLineAnswer::Run;
        if (name == "h" || name == "help")
            answer = CommandLineAnswer::Help;
        else if (name == "help-all")
            answer = CommandLineAnswer::HelpAll;
        else if (name == "V" || name == "version")
            answer = CommandLineAnswer::Version;
        if (answer != CommandLineAnswer::Run || name == "home") {
            if (joined != kNoValue)
                return Refusal("Unexpected value after '" + argument.substr(0, argument.find('=')) + "'.");
            if (answer == CommandLineAnswer::Run)
                request.bHome = true;
            else if (request.answer == CommandLineAnswer::Run)
                request.answer = answer;
            continue;
        }

        const ToolkitOption* option = FindToolkitOption(name);
        if (option == nullptr)
            return Refusal("Unknown option '" + argument.substr(argument[1] == '-' ? 2 : 1) + "'.");
        if (joined != kNoValue && !option->bJoinedValue)
            return Refusal("Unexpected value after '" + argument.substr(0, argument.find('=')) + "'.");
        if (option->value == nullptr || joined != kNoValue)
            continue;
        if (i + 1 == arguments.size())
            return Refusal("Missing value after '" + argument + "'.");
        ++i;   // the option's value
    }
    return request;
}

int AnswerCommandLine(const ProgramProfile& profile, const CommandLineRequest& request,
                      const std::string& invokedAs)
{
    switch (request.answer) {
    case CommandLineAnswer::Help:
    case CommandLineAnswer::HelpAll:
        std::fputs(HelpText(profile, invokedAs, request.answer == CommandLineAnswer::HelpAll).c_str(), stdout);
        return 0;
    case CommandLineAnswer::Version:
        std::printf("%s %s\n", profile.name.c_str(), VORN_VERSION);
        return 0;
    case CommandLineAnswer::Refuse:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more.\n", profile.name.c_str(), request.message.c_str(),
                     FileName(invokedAs).c_str());
        return 1;
    case CommandLineAnswer::Run:
        break;
    }
    return 0;
}

bool EnterHomeFolder(const ProgramProfile& profile)
{
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable != nullptr && *variable != '\0') {
        home = variable;
    } else {
        // Without HOME (a bare environment), the user's entry says it.
        struct passwd entry {};
        struct passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr
            && found->pw_dir != nullptr)
            home = found->pw_dir;
    }
    if (home.empty()) {
        std::fprintf(stderr, "%s: --home: HOME is not set and the user has no home folder\n", profile.name.c_str());
        return false;
    }
    if (chdir(home.c_str()) != 0) {
        std::fprintf(stderr, "%s: --home: cannot work in %s: %s\n", profile.name.c_str(), home.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

void NameApplication(const ProgramProfile& profile)
{
    QCoreApplication::setApplicationName(QString::fromStdString(profile.name));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORN_VERSION));
    // The desktop entry of the program is named after its executable
    // (vornrecord.desktop): the desktop shows the entry's icon and name.
    QGuiApplication::setDesktopFileName(
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

} // namespace frame
