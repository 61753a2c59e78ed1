#pragma once
// Runs vorntool (and the DAB tools) as a user would: a child process with
// its standard output and error caught, its exit status, and a folder of
// its own per test.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorntooltest {

struct RunResult {
    int status = -1;       // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct RunOptions {
    // Bytes (0 for none): a file size limit (ulimit -f) stands in for a full
    // disk. The program gets SIGXFSZ in its default action, as from a shell.
    uint64_t fileSizeLimit = 0;
    // Standard input: these bytes through a pipe (else /dev/null).
    bool stdinPipe = false;
    std::vector<uint8_t> stdinBytes;
    // Standard output into a pipe rather than a file (which can seek).
    bool stdoutPipe = false;
    // Standard error on a terminal (a pseudo-terminal; its lines end in
    // "\r\n") rather than a file.
    bool stderrTerminal = false;
    // "NAME=value" added to the environment.
    std::vector<std::string> environment;
};

// Runs program with the arguments in folder.
RunResult Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
              const RunOptions& options = {});
RunResult RunVornTool(const std::vector<std::string>& arguments, const std::string& folder,
                      const RunOptions& options = {});

// Starts program with its standard output into outPath (standard error into
// errPath); the caller ends it with Stop.
pid_t Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& outPath,
            const std::string& errPath);
void Stop(pid_t pid);
// Sends signal and waits up to timeoutMs for the end: the exit status (or
// 128 + signal); -1 when it had to be killed.
int EndWithSignal(pid_t pid, int signal, int timeoutMs);

// The full path of a program on PATH, or "" when it is not installed.
std::string FindProgram(const std::string& name);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The names in a folder (no "." and "..").
std::vector<std::string> FolderNames(const std::string& folder);

} // namespace vorntooltest
