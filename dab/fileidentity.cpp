#include "dab/fileidentity.h"

#include <sys/stat.h>

namespace dab {

FileIdentity IdentityOf(int fd)
{
    FileIdentity identity;
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return identity;
    identity.known = true;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.inode = static_cast<uint64_t>(info.st_ino);
    return identity;
}

} // namespace dab
