#pragma once
// The folder in which a fuzz target writes the files of each input: in
// /dev/shm where there is one, since on a disk file system every rewrite of
// a file (truncated, or renamed over) is flushed to the disk as it is
// closed, which slows a target to a few hundred inputs a second; else in
// $TMPDIR or /tmp. Removed at exit.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzzing {

inline std::filesystem::path MakeFuzzFolder(const char* name)
{
    static std::filesystem::path s_folder;
    std::string parent = "/tmp";
    if (::access("/dev/shm", W_OK | X_OK) == 0)
        parent = "/dev/shm";
    else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        parent = tmp;
    std::string pattern = parent + "/" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "%s: no temporary folder in %s\n", name, parent.c_str());
        std::abort();
    }
    s_folder = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(s_folder, ignored);
    });
    return s_folder;
}

} // namespace fuzzing
