#include "dab/atomicfile.h"

#include "dab/readahead.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dab {

namespace {

// Symbolic links followed to a missing file at most this deep (as the kernel).
constexpr int kMaxLinks = 40;
constexpr const char* kIsTheInput = "is the input file; the output must be another file";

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

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The name a missing file gets: a name that is a symbolic link to a missing
// file stands for the file the link names. 0, or the error number.
int FollowLinksToMissing(const std::string& path, std::string* target)
{
    std::string name = path;
    for (int depth = 0; depth < kMaxLinks; ++depth) {
        struct stat info {};
        if (lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *target = name;
            return 0;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(name.c_str(), link, sizeof link);
        if (n < 0)
            return errno;
        if (n == static_cast<ssize_t>(sizeof link))
            return ENAMETOOLONG;
        const std::string next(link, static_cast<size_t>(n));
        name = next.front() == '/' ? next : FolderOf(name) + next;
    }
    return ELOOP;
}

// An unnamed file for bytes that must wait for Commit.
int OpenSpool()
{
    const char* folder = std::getenv("TMPDIR");
    const std::string base = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    int fd = open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR))
        return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = base + "/.vorntool-spool.XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(name.c_str());
    return fd;
}

bool IsRegular(int fd)
{
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

CAtomicFile::~CAtomicFile()
{
    Discard();
}

bool CAtomicFile::Create(const std::string& path, FileError* error, const OutputOptions& options)
{
    Discard();
    m_path = path;
    m_written = 0;
    m_flushed = 0;
    m_writtenBehind = 0;
    m_error = 0;
    m_gather.clear();
    m_gather.reserve(kWriteGather);
    if (path == kStandardOutput)
        return CreateStream(STDOUT_FILENO, error, options);
    struct stat info {};
    mode_t mode = NewFileMode();
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            *error = {path, SystemErrorText(EISDIR)};
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            // A device or a named pipe takes the bytes as they come.
            const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) {
                *error = {path, SystemErrorText(static_cast<uint32_t>(errno))};
                return false;
            }
            const bool ok = CreateStream(fd, error, options);
            close(fd);
            return ok;
        }
        const FileIdentity existing{true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
        if (existing.Same(options.input)) {
            *error = {path, kIsTheInput};
            return false;
        }
        if (HeldByAnother(path)) {
            *error = {path, SystemErrorText(EWOULDBLOCK)};
            return false;
        }
        char* real = realpath(path.c_str(), nullptr);
        if (real == nullptr) {
            *error = {path, SystemErrorText(static_cast<uint32_t>(errno))};
            return false;
        }
        m_target = real;
        std::free(real);
        mode = info.st_mode & 0777;
    } else if (errno != ENOENT) {
        *error = {path, SystemErrorText(static_cast<uint32_t>(errno))};
        return false;
    } else if (const int failed = FollowLinksToMissing(path, &m_target); failed != 0) {
        *error = {path, SystemErrorText(static_cast<uint32_t>(failed))};
        return false;
    }
    const size_t slash = m_target.rfind('/');
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    std::string temporary = FolderOf(m_target) + "." + name + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = {path, SystemErrorText(static_cast<uint32_t>(errno))};
        return false;
    }
    fchmod(fd, mode);
    m_fd = fd;
    m_temporary = temporary;
    return true;
}

bool CAtomicFile::CreateStream(int fd, FileError* error, const OutputOptions& options)
{
    if (IdentityOf(fd).Same(options.input)) {
        *error = {m_path, m_path == kStandardOutput ? std::string("standard output is the input file") : kIsTheInput};
        return false;
    }
    m_streamFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (m_streamFd < 0) {
        *error = {m_path, SystemErrorText(static_cast<uint32_t>(errno))};
        return false;
    }
    if (!options.rewrites) {
        m_fd = m_streamFd;
        m_streamFd = -1;
        m_bStream = true;
        return true;
    }
    m_fd = OpenSpool();
    if (m_fd < 0) {
        *error = {m_path, "no room to hold the output until it is complete: "
                              + SystemErrorText(static_cast<uint32_t>(errno))};
        close(m_streamFd);
        m_streamFd = -1;
        return false;
    }
    m_bStream = true;
    return true;
}

bool CAtomicFile::Fail(int error)
{
    if (m_error == 0)
        m_error = error != 0 ? error : EIO;
    return false;
}

bool CAtomicFile::WriteAll(int fd, const uint8_t* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CAtomicFile::Flush()
{
    if (m_gather.empty())
        return m_error == 0;
    const bool ok = m_error == 0 && WriteAll(m_fd, m_gather.data(), m_gather.size());
    m_flushed += m_gather.size();
    m_gather.clear();
    WriteBehind();
    return ok;
}

void CAtomicFile::WriteBehind()
{
    // The disk starts on what is written while the rest is made, so that
    // Commit's fsync finds little left to do, and the page cache does not
    // fill with gigabytes waiting for it.
    if (m_bStream || m_flushed - m_writtenBehind < kWriteBehind)
        return;
    sync_file_range(m_fd, static_cast<off_t>(m_writtenBehind), static_cast<off_t>(m_flushed - m_writtenBehind),
                    SYNC_FILE_RANGE_WRITE);
    m_writtenBehind = m_flushed;
}

bool CAtomicFile::Write(const uint8_t* data, size_t length)
{
    if (m_fd < 0 || m_error != 0)
        return Fail(m_error);
    m_written += length;
    if (m_gather.size() + length > kWriteGather && !Flush())
        return false;
    if (length >= kWriteGather) {
        const bool ok = WriteAll(m_fd, data, length);
        m_flushed += length;
        WriteBehind();
        return ok;
    }
    m_gather.insert(m_gather.end(), data, data + length);
    return true;
}

bool CAtomicFile::WriteAt(uint64_t offset, const uint8_t* data, size_t length)
{
    if (m_fd < 0 || m_error != 0)
        return Fail(m_error);
    if (m_bStream && m_streamFd < 0)
        return Fail(ESPIPE);
    if (!Flush())
        return false;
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

bool CAtomicFile::CopySpoolToStream()
{
    // On a page, as the spool's pages are: the kernel copies fastest so.
    const PageBuffer buffer = AllocatePages(kWriteGather);
    if (!buffer)
        return Fail(ENOMEM);
    for (off_t at = 0;;) {
        const ssize_t n = pread(m_fd, buffer.get(), kWriteGather, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(errno);
        if (n == 0)
            return true;
        if (!WriteAll(m_streamFd, buffer.get(), static_cast<size_t>(n)))
            return false;
        at += n;
    }
}

bool CAtomicFile::Commit(FileError* error)
{
    if (m_fd < 0) {
        *error = {m_path, SystemErrorText(EBADF)};
        return false;
    }
    Flush();
    if (m_error == 0 && m_streamFd >= 0)
        CopySpoolToStream();
    // What lands in a file is flushed to disk before it counts as written;
    // a pipe or a terminal has nothing to flush.
    const int written = m_streamFd >= 0 ? m_streamFd : m_fd;
    if (m_error == 0 && (!m_bStream || IsRegular(written)) && fsync(written) != 0)
        Fail(errno);
    if (close(m_fd) != 0)
        Fail(errno);
    m_fd = -1;
    if (m_streamFd >= 0 && close(m_streamFd) != 0)
        Fail(errno);
    m_streamFd = -1;
    if (m_error == 0 && !m_temporary.empty() && rename(m_temporary.c_str(), m_target.c_str()) != 0)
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
    if (m_streamFd >= 0) {
        close(m_streamFd);
        m_streamFd = -1;
    }
    m_bStream = false;
    m_gather.clear();
    if (!m_temporary.empty()) {
        unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

} // namespace dab
