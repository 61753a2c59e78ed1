#include "dab/atomicfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dab {

namespace {

// The mode a new file gets from open(..., 0666) under the process's umask.
mode_t NewFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Whether another open holds the file without sharing.
bool HeldByAnother(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    int result;
    do {
        result = flock(fd, LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    const bool held = result != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

} // namespace

CAtomicFile::~CAtomicFile()
{
    Discard();
}

bool CAtomicFile::Create(const std::string& path, FileError* error)
{
    Discard();
    m_path = path;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            *error = {path, SystemErrorText(EISDIR)};
            return false;
        }
        if (HeldByAnother(path)) {
            *error = {path, SystemErrorText(EWOULDBLOCK)};
            return false;
        }
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "." + name + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = {path, SystemErrorText(static_cast<uint32_t>(errno))};
        return false;
    }
    fchmod(fd, NewFileMode());
    m_fd = fd;
    m_temporary = temporary;
    m_written = 0;
    m_error = 0;
    return true;
}

bool CAtomicFile::Fail(int error)
{
    if (m_error == 0)
        m_error = error != 0 ? error : EIO;
    return false;
}

bool CAtomicFile::Write(const uint8_t* data, size_t length)
{
    if (m_fd < 0 || m_error != 0)
        return Fail(m_error);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(m_fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    m_written += length;
    return true;
}

bool CAtomicFile::WriteAt(uint64_t offset, const uint8_t* data, size_t length)
{
    if (m_fd < 0 || m_error != 0)
        return Fail(m_error);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pwrite(m_fd, data + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CAtomicFile::Commit(FileError* error)
{
    if (m_fd < 0) {
        *error = {m_path, SystemErrorText(EBADF)};
        return false;
    }
    if (m_error == 0 && fsync(m_fd) != 0)
        Fail(errno);
    if (close(m_fd) != 0)
        Fail(errno);
    m_fd = -1;
    if (m_error == 0 && rename(m_temporary.c_str(), m_path.c_str()) != 0)
        Fail(errno);
    if (m_error != 0) {
        *error = {m_path, SystemErrorText(static_cast<uint32_t>(m_error))};
        Discard();
        return false;
    }
    m_temporary.clear();
    return true;
}

void CAtomicFile::Discard()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

} // namespace dab
