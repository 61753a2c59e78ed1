#include "vorntool/tests/toolrunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace vorntooltest {

namespace {

std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& arguments,
                        std::vector<std::string>& storage)
{
    storage.clear();
    storage.push_back(program);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int ExitStatus(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

} // namespace

RunResult Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
              const RunOptions& options)
{
    const std::string outPath = folder + "/../" + std::filesystem::path(folder).filename().string() + ".out";
    const std::string errPath = folder + "/../" + std::filesystem::path(folder).filename().string() + ".err";
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a child of a process with threads.
    std::vector<std::string> storage;
    std::vector<char*> argv = Argv(program, arguments, storage);
    std::vector<std::string> environment(options.environment);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    for (char** e = environ; *e != nullptr; ++e)
        envp.push_back(*e);
    envp.push_back(nullptr);
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if ((options.stdinPipe && pipe2(input, O_CLOEXEC) != 0) || (options.stdoutPipe && pipe2(output, O_CLOEXEC) != 0))
        return {};
    int terminal = -1;
    std::string terminalName;
    if (options.stderrTerminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 || ptsname(terminal) == nullptr)
            return {};
        terminalName = ptsname(terminal);
    }
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        const int in = options.stdinPipe ? input[0] : open("/dev/null", O_RDONLY);
        const int out = options.stdoutPipe ? output[1] : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = options.stderrTerminal ? open(terminalName.c_str(), O_RDWR | O_NOCTTY)
                                               : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        signal(SIGXFSZ, SIG_DFL);
        if (options.fileSizeLimit) {
            rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    RunResult r;
    std::thread feeder;
    std::thread reader;
    std::thread terminalReader;
    if (options.stdinPipe) {
        close(input[0]);
        feeder = std::thread([&options, fd = input[1]] {
            // A program that stops reading ends the feed (EPIPE, SIGPIPE is
            // ignored by the test).
            signal(SIGPIPE, SIG_IGN);
            for (size_t at = 0; at < options.stdinBytes.size();) {
                const ssize_t n = write(fd, options.stdinBytes.data() + at, options.stdinBytes.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<size_t>(n);
            }
            close(fd);
        });
    }
    auto drain = [](int fd, std::string* text) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text->append(buffer, static_cast<size_t>(n));
        }
    };
    if (options.stdoutPipe) {
        close(output[1]);
        reader = std::thread([&drain, &r, fd = output[0]] {
            drain(fd, &r.out);
            close(fd);
        });
    }
    if (options.stderrTerminal)
        terminalReader = std::thread([&drain, &r, terminal] { drain(terminal, &r.err); });
    int raw = 0;
    waitpid(child, &raw, 0);
    if (feeder.joinable())
        feeder.join();
    if (reader.joinable())
        reader.join();
    // The terminal reads as ended (EIO) once the child's side is closed.
    if (terminalReader.joinable())
        terminalReader.join();
    if (terminal >= 0)
        close(terminal);
    r.status = ExitStatus(raw);
    if (!options.stdoutPipe)
        r.out = ReadText(outPath);
    if (!options.stderrTerminal)
        r.err = ReadText(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return r;
}

RunResult RunVornTool(const std::vector<std::string>& arguments, const std::string& folder, const RunOptions& options)
{
    return Run(VORNTOOL_PATH, arguments, folder, options);
}

pid_t Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& outPath,
            const std::string& errPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> storage;
    std::vector<char*> argv = Argv(program, arguments, storage);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int EndWithSignal(pid_t pid, int signal, int timeoutMs)
{
    if (pid <= 0)
        return -1;
    kill(pid, signal);
    int raw = 0;
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (waitpid(pid, &raw, WNOHANG) == pid)
            return ExitStatus(raw);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t colon = rest.find(':', start);
        const std::string folder = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return "";
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace vorntooltest
