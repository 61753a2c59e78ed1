#pragma once
// A failed file operation: which file, and why, in words for a one-line
// message ("StreamA.vrn: No such file or directory").
#include <cstdint>
#include <string>

namespace dab {

struct FileError {
    std::string path;
    std::string reason;
};

// The reason for a system error number; a file held without sharing by
// another program (VORNRecord keeps its last recording so) is "in use by
// another program".
std::string SystemErrorText(uint32_t error);

} // namespace dab
