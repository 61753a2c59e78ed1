#pragma once
// Which file an open descriptor is, whatever name reached it ("./a.vrn",
// "/home/x/a.vrn", a symbolic link, a hard link): its device and inode.
// An output that is the input would destroy what is being read.
#include <cstdint>

namespace dab {

struct FileIdentity {
    bool known = false;   // a regular file (pipes and terminals are never the same file)
    uint64_t device = 0;
    uint64_t inode = 0;

    bool Same(const FileIdentity& other) const
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
};

// The identity of an open descriptor; not known unless it is a regular file.
FileIdentity IdentityOf(int fd);

} // namespace dab
