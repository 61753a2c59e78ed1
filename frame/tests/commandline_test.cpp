// The command line of the programs: how the frame reads it (the toolkit's
// options let through, the program's own answered, anything else refused),
// and the frame's entry point as a process: help, the version and a
// refusal need no display, --home starts the program in the home folder.
#include "frame/commandline.h"

#include "platform/testing/scratchfolder.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using frame::CommandLineAnswer;

// ---- the reading of the arguments ------------------------------------------

struct ReadCase {
    const char* name;
    std::vector<std::string> args;
    CommandLineAnswer answer;
    bool bHome;
    const char* message;   // Refuse only
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadCommandLineTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadCommandLineTest, AnswerAndMessage)
{
    const ReadCase& c = GetParam();
    const frame::CommandLineRequest request = frame::ReadCommandLine(c.args);
    EXPECT_EQ(request.answer, c.answer);
    EXPECT_EQ(request.bHome, c.bHome);
    EXPECT_EQ(request.message, c.message);
}

constexpr auto kRun = CommandLineAnswer::Run;
constexpr auto kRefuse = CommandLineAnswer::Refuse;

INSTANTIATE_TEST_SUITE_P(
    Arguments, ReadCommandLineTest,
    ::testing::Values(
        ReadCase{"Nothing", {}, kRun, false, ""},
        ReadCase{"ToolkitOptionsWithTheirValues",
                 {"-platform", "offscreen", "-style", "fusion", "-display", ":1", "-reverse"}, kRun, false, ""},
        ReadCase{"ToolkitOptionsWithTwoDashesAndJoinedValues",
                 {"--platform", "offscreen", "-style=fusion", "--stylesheet=a.qss", "--widgetcount"}, kRun, false,
                 ""},
        ReadCase{"Home", {"--home", "-platform", "offscreen"}, kRun, true, ""},
        ReadCase{"Help", {"--help"}, CommandLineAnswer::Help, false, ""},
        ReadCase{"HelpShort", {"-h"}, CommandLineAnswer::Help, false, ""},
        ReadCase{"HelpAll", {"--help-all"}, CommandLineAnswer::HelpAll, false, ""},
        ReadCase{"Version", {"--version"}, CommandLineAnswer::Version, false, ""},
        ReadCase{"VersionShort", {"-V"}, CommandLineAnswer::Version, false, ""},
        ReadCase{"FirstAnswerWins", {"-V", "--help"}, CommandLineAnswer::Version, false, ""},
        ReadCase{"VersionAfterAToolkitOption", {"-platform", "offscreen", "--version"},
                 CommandLineAnswer::Version, false, ""},
        // A toolkit option's value is the next argument, whatever it looks like.
        ReadCase{"ValueThatLooksLikeAnOption", {"-qwindowtitle", "--help"}, kRun, false, ""},
        ReadCase{"LowerCaseVIsNoVersion", {"-v"}, kRefuse, false, "Unknown option 'v'."},
        ReadCase{"UnknownOption", {"--foo"}, kRefuse, false, "Unknown option 'foo'."},
        ReadCase{"UnknownShortOption", {"-x"}, kRefuse, false, "Unknown option 'x'."},
        ReadCase{"ErrorWinsOverHelp", {"--help", "--record"}, kRefuse, false, "Unknown option 'record'."},
        ReadCase{"Argument", {"StreamA.vrn"}, kRefuse, false, "Unexpected argument 'StreamA.vrn'."},
        ReadCase{"ArgumentAfterTheEndOfOptions", {"--", "-x"}, kRefuse, false, "Unexpected argument '-x'."},
        ReadCase{"EndOfOptionsAlone", {"--"}, kRun, false, ""},
        ReadCase{"MissingValue", {"-platform"}, kRefuse, false, "Missing value after '-platform'."},
        ReadCase{"ValueOfAFlag", {"--version=2"}, kRefuse, false, "Unexpected value after '--version'."},
        ReadCase{"ValueOfHome", {"--home=/tmp"}, kRefuse, false, "Unexpected value after '--home'."},
        // The QApplication takes "-platform offscreen", not "-platform=offscreen".
        ReadCase{"JoinedValueTheToolkitDoesNotTake", {"-platform=offscreen"}, kRefuse, false,
                 "Unexpected value after '-platform'."}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// ---- the entry point as a process --------------------------------------------

struct ProcessRun {
    int exitCode = -1;
    QString output;   // stdout + stderr
};

// The entry probe with args; without the display variables (QT_QPA_PLATFORM,
// DISPLAY, WAYLAND_DISPLAY) unless withDisplay; HOME set to home when given.
ProcessRun RunProbe(const QStringList& args, bool withDisplay, const QString& home = {},
                    const QString& workingFolder = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!withDisplay) {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
    }
    if (!home.isNull())
        env.insert(QStringLiteral("HOME"), home);
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingFolder.isEmpty())
        probe.setWorkingDirectory(workingFolder);
    probe.start(QStringLiteral(VORN_ENTRY_PROBE), args);
    ProcessRun run;
    if (!probe.waitForFinished(20000)) {
        probe.kill();
        probe.waitForFinished();
        return run;
    }
    run.output = QString::fromLocal8Bit(probe.readAll());
    run.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    return run;
}

struct ProcessCase {
    const char* name;
    QStringList args;
    bool withDisplay;
    int exitCode;
    const char* output;   // a part of stdout + stderr
    const char* absent;   // must not be in the output (or null)
};

void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.name; }

class EntryPointTest : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(EntryPointTest, ExitCodeAndOutput)
{
    const ProcessCase& c = GetParam();
    const ProcessRun run = RunProbe(c.args, c.withDisplay);
    const std::string output = run.output.toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << output;
    EXPECT_TRUE(run.output.contains(QString::fromLatin1(c.output))) << output;
    if (c.absent != nullptr) {
        EXPECT_FALSE(run.output.contains(QString::fromLatin1(c.absent))) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Process, EntryPointTest,
    ::testing::Values(
        ProcessCase{"NoArguments", {}, true, 0, "started in", nullptr},
        ProcessCase{"PlatformOption", {"-platform", "offscreen"}, false, 0, "started in", nullptr},
        // The usage line names the program by its file name, not its path.
        ProcessCase{"Help", {"--help"}, true, 0, "Usage: frame_entry_probe [options]\n", "started in"},
        ProcessCase{"HelpNamesTheOptions", {"-h"}, true, 0, "-V, --version", "-platform"},
        ProcessCase{"HelpHasTheDescription", {"-h"}, true, 0, "Watches and sets the line settings", nullptr},
        ProcessCase{"HelpAllShowsToolkitOptions", {"--help-all"}, true, 0, "-platform NAME", "started in"},
        ProcessCase{"Version", {"-V"}, true, 0, "VORNCommand 1.0\n", "started in"},
        // No display is needed to answer or to refuse the command line.
        ProcessCase{"HelpWithoutDisplay", {"--help"}, false, 0, "--home", "started in"},
        ProcessCase{"VersionWithoutDisplay", {"--version"}, false, 0, "VORNCommand 1.0\n", "started in"},
        ProcessCase{"UnknownOptionWithoutDisplay", {"--foo"}, false, 1,
                    "VORNCommand: Unknown option 'foo'.\nTry 'frame_entry_probe --help' for more.\n", "started in"},
        ProcessCase{"ArgumentWithoutDisplay", {"StreamA.vrn"}, false, 1, "Unexpected argument 'StreamA.vrn'",
                    "started in"},
        ProcessCase{"OldVersionFlag", {"-v"}, true, 1, "Unknown option 'v'", "started in"}),
    [](const ::testing::TestParamInfo<ProcessCase>& info) { return std::string(info.param.name); });

// --home: the home folder, whatever folder the program is started in (a
// desktop launcher's own); a home that cannot be entered ends the program.
class HomeOptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = plat::testing::MakeScratchFolder("vorn-home-option");
        ASSERT_FALSE(m_folder.empty());
        std::filesystem::create_directories(m_folder + "/home");
        std::filesystem::create_directories(m_folder + "/launcher");
        // The probe's output names the folder as the system resolves it.
        m_folder = std::filesystem::canonical(m_folder).string();
    }
    void TearDown() override { plat::testing::RemoveScratchFolder(m_folder); }

    QString Folder(const char* name) const { return QString::fromStdString(m_folder + "/" + name); }
    std::string m_folder;
};

TEST_F(HomeOptionTest, StartsInTheHomeFolder)
{
    const ProcessRun run = RunProbe({"--home"}, true, Folder("home"), Folder("launcher"));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(run.output, "started in " + Folder("home") + "\n");
}

TEST_F(HomeOptionTest, WithoutItStaysInTheStartingFolder)
{
    const ProcessRun run = RunProbe({}, true, Folder("home"), Folder("launcher"));
    EXPECT_EQ(run.output, "started in " + Folder("launcher") + "\n");
}

TEST_F(HomeOptionTest, AHomeThatIsNotThereEndsTheProgram)
{
    const ProcessRun run = RunProbe({"--home"}, false, Folder("gone"), Folder("launcher"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("VORNCommand: --home: cannot work in " + Folder("gone")))
        << run.output.toStdString();
    EXPECT_FALSE(run.output.contains("started")) << run.output.toStdString();
}

} // namespace
