// The DAB recipe of the README, run as written: its commands are read from
// README.md (the indented lines between "<!-- recipe -->" and
// "<!-- end of recipe -->") and run in order in a scratch folder in which
// "build" is this build tree. A command line is run by the shell as it
// stands; a line that starts VORNRecord or VORNReplay is run here instead,
// with the line's environment, its program on the frame with the real
// dialogs, the card behind it chosen by that environment, and the clicks
// that the line's comment tells, which must be the ones this test makes.
#include "driver/device.h"
#include "frame/tests/programfixture.h"
#include "platform/testing/scratchfolder.h"
#include "record/vornrecord.h"
#include "replay/vornreplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One command of the recipe: the line as the shell takes it, its leading
// NAME=value assignments and program word, and its comment.
struct RecipeCommand {
    std::string line;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string program;
    std::string comment;
};

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The recipe's command lines: indented by four blanks inside the markers.
// A comment starts at " # ", after the command.
std::vector<RecipeCommand> ReadRecipe(const std::string& readme)
{
    std::ifstream in(readme);
    std::vector<RecipeCommand> commands;
    bool inRecipe = false;
    for (std::string text; std::getline(in, text);) {
        if (text.find("<!-- recipe -->") != std::string::npos) {
            inRecipe = true;
            continue;
        }
        if (text.find("<!-- end of recipe -->") != std::string::npos)
            break;
        if (!inRecipe || text.rfind("    ", 0) != 0 || Trim(text).empty())
            continue;
        RecipeCommand command;
        const size_t hash = text.find(" # ");
        command.line = Trim(text.substr(0, hash));
        if (hash != std::string::npos)
            command.comment = Trim(text.substr(hash + 3));
        std::istringstream words(command.line);
        for (std::string word; words >> word;) {
            const size_t equals = word.find('=');
            if (equals == std::string::npos || equals == 0) {
                command.program = word;
                break;
            }
            command.environment.emplace_back(word.substr(0, equals), word.substr(equals + 1));
        }
        commands.push_back(command);
    }
    return commands;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct ShellRun {
    int status = -1;
    std::string output;   // standard output and error
};

ShellRun RunShell(const std::string& line)
{
    ShellRun run;
    FILE* pipe = ::popen(("exec 2>&1; " + line).c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

uintmax_t FileSize(const std::string& path)
{
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// The clicks the README tells for each program, as this test makes them.
constexpr const char* kRecordClicks = "Open, Write, and Write again after a few seconds; close the window";
constexpr const char* kReplayFile = "test.vrn";
constexpr const char* kReplayClicks =
    "Open; File > Stream A: test.vrn; Read, and Read again after a few seconds; close the window";

constexpr uintmax_t kHeader = 1024;
constexpr uintmax_t kReportBytes = 0x80000;   // what the card holds when it reports a stream ready

class ReadmeRecipe : public frametest::CProgramFixture {
protected:
    void SetUp() override
    {
        m_folder = plat::testing::MakeScratchFolder("vorn-readme-recipe");
        ASSERT_FALSE(m_folder.empty());
        std::filesystem::create_directory_symlink(VORN_BUILD_TREE, m_folder + "/build");
        m_previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(m_folder);
    }
    void TearDown() override
    {
        frametest::CProgramFixture::TearDown();
        std::filesystem::current_path(m_previousFolder);
        plat::testing::RemoveScratchFolder(m_folder);
    }

    // A program of the recipe as the operator runs it from the shell: the
    // line's environment, a card chosen from it at Open, and at the end
    // what the end of the process releases.
    void RunProgram(const RecipeCommand& command, std::unique_ptr<frame::CProgramApp> app,
                    const std::function<void()>& clicks)
    {
        for (const auto& [name, value] : command.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        drv::ResetDeviceNamespace();
        Start(std::move(app));
        clicks();
        m_app->OnMainWindowClose();
        const bool sessionLeftOpen = MainDlg().m_bOpen;
        m_app.reset();
        if (sessionLeftOpen)
            EndProcess();
        drv::ResetDeviceNamespace();   // the card goes with the process
        for (const auto& entry : command.environment)
            ::unsetenv(entry.first.c_str());
    }

    void RunVornRecord(const RecipeCommand& command)
    {
        ASSERT_EQ(command.comment, kRecordClicks) << "the README's clicks for VORNRecord are not this test's";
        RunProgram(command, std::make_unique<CVORNRecordApp>(), [this] {
            PressOpenClose();
            MainDlg().TriggerMenuCommand(frame::ID_WRITE);
            // The card's first report of a stream brings its first blocks.
            EXPECT_TRUE(WaitFor([] { return FileSize("StreamA.vrn") >= kHeader + kReportBytes; }, 10000));
            MainDlg().TriggerMenuCommand(frame::ID_WRITE);
            ProcessEvents();
        });
    }

    void RunVornReplay(const RecipeCommand& command)
    {
        ASSERT_EQ(command.comment, kReplayClicks) << "the README's clicks for VORNReplay are not this test's";
        auto app = std::make_unique<CVORNReplayApp>();
        app->SetFileChooser([] { return std::optional<QString>(QString::fromLatin1(kReplayFile)); });
        RunProgram(command, std::move(app), [this] {
            PressOpenClose();
            MainDlg().TriggerMenuCommand(frame::ID_FILE_STREAM_A);
            MainDlg().TriggerMenuCommand(frame::ID_READ);
            // A second of the line (the card writes what it played to A.out).
            EXPECT_TRUE(WaitFor([] { return FileSize("A.out") >= kHeader + 256000; }, 10000));
            MainDlg().TriggerMenuCommand(frame::ID_READ);
            ProcessEvents();
        });
    }

    std::string m_folder;
    std::filesystem::path m_previousFolder;
};

TEST_F(ReadmeRecipe, RunsAsWritten)
{
    const std::vector<RecipeCommand> commands = ReadRecipe(VORN_README);
    ASSERT_FALSE(commands.empty()) << "no recipe in " << VORN_README;
    if (RunShell("command -v dablin").status != 0)
        GTEST_SKIP() << "dablin is not installed (scripts/install-deps installs it)";
    // dablin plays through SDL; here nobody listens.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);

    std::vector<std::string> programs;
    for (const RecipeCommand& command : commands) {
        SCOPED_TRACE(command.line);
        programs.push_back(command.program);
        if (EndsWith(command.program, "/vornrecord")) {
            RunVornRecord(command);
        } else if (EndsWith(command.program, "/vornreplay")) {
            RunVornReplay(command);
        } else {
            const ShellRun run = RunShell(command.line);
            EXPECT_EQ(run.status, 0) << run.output;
            if (command.program == "dablin") {
                EXPECT_NE(run.output.find("EnsemblePlayer: playing sub-channel"), std::string::npos) << run.output;
            }
        }
        if (HasFatalFailure() || HasNonfatalFailure())
            break;
    }
    ::unsetenv("SDL_AUDIODRIVER");
    // The way there ends in dablin, the way back in the card's output.
    EXPECT_NE(std::find(programs.begin(), programs.end(), "dablin"), programs.end());
    EXPECT_NE(std::find(programs.begin(), programs.end(), "build/bin/vornreplay"), programs.end());
}

} // namespace
