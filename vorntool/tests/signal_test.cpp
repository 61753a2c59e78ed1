// vorntool ended by a signal in the middle of export or import: a hang-up
// (the terminal or the login session goes), Ctrl-C or a TERM ends the
// command with status 130 and leaves neither the output nor its hidden
// temporary file; started under nohup, the hang-up is ignored and the
// command finishes its output.
//
// The signal is sent while the command is held stopped with its temporary
// file in place, so that it always lands in the middle of the writing.
#include "vorntool/tests/toolrunner.h"

#include "platform/testing/scratchfolderfixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <poll.h>
#include <thread>

namespace vorntooltest {
namespace {

struct SignalCase {
    const char* name;
    const char* command;  // "export" or "import"
    int signal;
    bool ignoredByStarter;  // the starter set the signal to be ignored (nohup)
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class CVornToolSignal : public plat::testing::CScratchFolderTest<::testing::TestWithParam<SignalCase>> {
protected:
    CVornToolSignal() : CScratchFolderTest("vorntool-signal") {}
    void TearDown() override
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        CScratchFolderTest::TearDown();
    }

    // An ETI file of four minutes (61 MB), so that export and import write
    // for a while: make-eti's 60 seconds, four times over.
    void MakeLongEti(const std::string& name)
    {
        const RunResult made = RunVornTool({"make-eti", "-o", "minute.eti", "--seconds", "60", "--format", "raw",
                                            "--service", "Alpha:440"},
                                           m_folder);
        ASSERT_EQ(made.status, 0) << made.err;
        const std::vector<uint8_t> minute = ReadFile(Path("minute.eti"));
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 4; ++i)
            bytes.insert(bytes.end(), minute.begin(), minute.end());
        WriteFile(Path(name), bytes);
        std::filesystem::remove(Path("minute.eti"));
    }

    // Starts vorntool in the folder (standard error into "err"), with the
    // signal ignored as nohup ignores SIGHUP if ignored is set.
    void Start(const std::vector<std::string>& arguments, int signal, bool ignored)
    {
        std::vector<std::string> storage = {VORNTOOL_PATH};
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        const std::string errPath = m_folder + "/../" + std::filesystem::path(m_folder).filename().string() + ".err";
        m_errPath = errPath;
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::chdir(m_folder.c_str()) != 0)
                ::_exit(127);
            const int in = ::open("/dev/null", O_RDONLY);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(err, 1);
            ::dup2(err, 2);
            ::signal(signal, ignored ? SIG_IGN : SIG_DFL);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }

    // Waits for the command's hidden temporary file to appear and stops the
    // command there. True if it was stopped with the file in place.
    bool StopAtTheTemporaryFile(int inotify)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{inotify, POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0) {
                alignas(inotify_event) char events[4096];
                const ssize_t n = ::read(inotify, events, sizeof events);
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    if (event->len && event->name[0] == '.') {
                        ::kill(m_pid, SIGSTOP);
                        int status = 0;
                        ::waitpid(m_pid, &status, WUNTRACED);
                        return WIFSTOPPED(status) && !TemporaryFiles().empty();
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
        }
        return false;
    }

    std::vector<std::string> TemporaryFiles() const
    {
        std::vector<std::string> hidden;
        for (const std::string& name : FolderNames(m_folder))
            if (name[0] == '.')
                hidden.push_back(name);
        return hidden;
    }

    int Wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string m_errPath;
    pid_t m_pid = -1;
};

TEST_P(CVornToolSignal, EndsTheCommandWithoutATemporaryFileOrGoesOnUnderAnIgnore)
{
    const SignalCase& c = GetParam();
    const bool exporting = std::string(c.command) == "export";
    MakeLongEti("in.eti");
    std::string input = "in.eti";
    if (exporting) {
        const RunResult imported = RunVornTool({"import", "in.eti", "-o", "rec.vrn"}, m_folder);
        ASSERT_EQ(imported.status, 0) << imported.err;
        std::filesystem::remove(Path("in.eti"));
        input = "rec.vrn";
    }
    const std::string output = exporting ? "out.eti" : "out.vrn";

    const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(inotify, 0);
    ASSERT_GE(::inotify_add_watch(inotify, m_folder.c_str(), IN_CREATE), 0);
    Start({c.command, input, "-o", output}, c.signal, c.ignoredByStarter);
    const bool stopped = StopAtTheTemporaryFile(inotify);
    ::close(inotify);
    ASSERT_TRUE(stopped) << "the command was not caught while writing";
    ASSERT_EQ(::kill(m_pid, c.signal), 0);
    ASSERT_EQ(::kill(m_pid, SIGCONT), 0);
    const int status = Wait();
    const std::vector<uint8_t> err = ReadFile(m_errPath);
    std::filesystem::remove(m_errPath);
    const std::string message(err.begin(), err.end());

    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}) << "no temporary file is left";
    if (c.ignoredByStarter) {
        EXPECT_EQ(status, 0) << message;
        ASSERT_TRUE(std::filesystem::exists(Path(output)));
        // A recording is the ETI frames behind a 1024-byte header.
        const uintmax_t inputSize = std::filesystem::file_size(Path(input));
        EXPECT_EQ(std::filesystem::file_size(Path(output)), exporting ? inputSize - 1024 : inputSize + 1024)
            << "the whole output is written";
    } else {
        EXPECT_EQ(status, 130) << message;
        EXPECT_FALSE(std::filesystem::exists(Path(output)));
        std::vector<std::string> names = FolderNames(m_folder);
        EXPECT_EQ(names, std::vector<std::string>{input});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CVornToolSignal,
    ::testing::Values(SignalCase{"ExportHangUp", "export", SIGHUP, false},
                      SignalCase{"ImportHangUp", "import", SIGHUP, false},
                      SignalCase{"ExportInterrupt", "export", SIGINT, false},
                      SignalCase{"ImportTerminate", "import", SIGTERM, false},
                      SignalCase{"ExportHangUpUnderNohup", "export", SIGHUP, true},
                      SignalCase{"ImportHangUpUnderNohup", "import", SIGHUP, true}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorntooltest
