// The command line of the programs, through the frame's entry point: --help
// and --version answer and end the program, anything else but the toolkit's
// own options is an error with status 1, and a plain start runs.
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

struct CommandLineCase {
    const char* name;
    QStringList args;
    bool withDisplayVariables;  // false: no QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY
    int exitCode;
    const char* output;         // a part of stdout + stderr
    const char* absent;         // must not be in the output (or null)
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ExitCodeAndOutput)
{
    const CommandLineCase& c = GetParam();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!c.withDisplayVariables) {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
    }
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(VORN_ENTRY_PROBE), c.args);
    ASSERT_TRUE(probe.waitForFinished(20000));
    const QString output = QString::fromLocal8Bit(probe.readAll());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(probe.exitCode(), c.exitCode) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromLatin1(c.output))) << output.toStdString();
    if (c.absent) {
        EXPECT_FALSE(output.contains(QString::fromLatin1(c.absent))) << output.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoArguments", {}, true, 0, "started", nullptr},
        CommandLineCase{"PlatformOption", {"-platform", "offscreen"}, false, 0, "started",
                        nullptr},
        CommandLineCase{"Help", {"--help"}, true, 0, "--version", "started"},
        CommandLineCase{"HelpShort", {"-h"}, true, 0, "Watches and sets the line settings",
                        "started"},
        CommandLineCase{"HelpAllShowsToolkitOptions", {"--help-all"}, true, 0, "-platform",
                        "started"},
        CommandLineCase{"Version", {"--version"}, true, 0, "VORNCommand 1.0", "started"},
        CommandLineCase{"VersionShort", {"-v"}, true, 0, "VORNCommand 1.0", "started"},
        CommandLineCase{"VersionWithoutDisplay", {"--version"}, false, 0, "VORNCommand 1.0",
                        "started"},
        CommandLineCase{"HelpWithoutDisplay", {"--help"}, false, 0, "Usage:", "started"},
        CommandLineCase{"VersionAfterPlatformOption", {"-platform", "offscreen", "--version"},
                        true, 0, "VORNCommand 1.0", "started"},
        CommandLineCase{"UnknownOption", {"--record"}, true, 1, "Unknown option 'record'",
                        "started"},
        CommandLineCase{"UnknownShortOption", {"-x"}, true, 1, "Unknown option 'x'", "started"},
        CommandLineCase{"Argument", {"StreamA.vrn"}, true, 1,
                        "Unexpected argument 'StreamA.vrn'", "started"}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
