// The kernel seam on Linux: each call is the system call itself, with the
// error number returned instead of left in errno.
#include "vfio/linuxkernel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vfio {

namespace {

// Must wrap the system call directly, since errno holds its error only until another call changes
// it. Opening a missing path gives -1 with errno ENOENT, and so returns -ENOENT.
int Result(int value)
{
    return value < 0 ? -errno : value;
}

// pread and pwrite return ssize_t; the int form could cut a large byte count.
ssize_t Result(ssize_t value)
{
    return value < 0 ? -errno : value;
}

// Holds no state of its own: descriptors and mappings belong to the caller, who ends them with
// Close and Munmap.
class CLinuxKernel : public IKernel {
public:
    int Open(const std::string& path) override { return Result(::open(path.c_str(), O_RDWR | O_CLOEXEC)); }
    int Close(int fd) override { return Result(::close(fd)); }
    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        return Result(::ioctl(fd, request, argument));
    }
    ssize_t Pread(int fd, void* data, size_t length, uint64_t offset) override
    {
        return Result(::pread(fd, data, length, static_cast<off_t>(offset)));
    }
    ssize_t Pwrite(int fd, const void* data, size_t length, uint64_t offset) override
    {
        return Result(::pwrite(fd, data, length, static_cast<off_t>(offset)));
    }
    void* Mmap(size_t length, int fd, uint64_t offset, int* error) override
    {
        void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
        // mmap reports failure as MAP_FAILED, which is not a null pointer, so it is turned into
        // nullptr here. *error is written only in that case.
        if (address != MAP_FAILED)
            return address;
        *error = errno;
        return nullptr;
    }
    int Munmap(void* address, size_t length) override { return Result(::munmap(address, length)); }

    int EventFd() override { return Result(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)); }
    int ReadEventFd(int fd, uint64_t* count) override
    {
        const ssize_t got = ::read(fd, count, sizeof(*count));
        if (got < 0)
            return -errno;
        // An eventfd hands over its count as exactly 8 bytes. Another length comes without an
        // errno, so it is reported as -EIO.
        return got == sizeof(*count) ? 0 : -EIO;
    }
    int WriteEventFd(int fd, uint64_t value) override
    {
        // On a descriptor from EventFd(), which is non-blocking, a value that would overflow the
        // counter gives -EAGAIN instead of a wait.
        const ssize_t put = ::write(fd, &value, sizeof(value));
        if (put < 0)
            return -errno;
        return put == sizeof(value) ? 0 : -EIO;
    }
    int Poll(const int* fds, size_t count, int timeoutMs, bool* readable) override
    {
        std::vector<pollfd> polled(count);
        for (size_t i = 0; i < count; ++i)
            polled[i] = {fds[i], POLLIN, 0};
        int ready;
        // A signal that cuts the wait short is not passed to the caller as an error; poll is
        // called again.
        do
            ready = ::poll(polled.data(), polled.size(), timeoutMs);
        while (ready < 0 && errno == EINTR);
        if (ready < 0)
            return -errno;
        // poll reports errors and hang-ups even when only POLLIN was asked for. They count as
        // readable, so a descriptor in that state is not passed over.
        for (size_t i = 0; i < count; ++i)
            readable[i] = (polled[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
        return ready;
    }

    int ReadText(const std::string& path, std::string* text) override
    {
        std::ifstream in(path);
        // The stream itself returns no error number, so the reason is looked up afterwards: a path
        // that exists gives -EACCES, any other -ENOENT.
        if (!in)
            return ::access(path.c_str(), F_OK) == 0 ? -EACCES : -ENOENT;
        std::ostringstream content;
        content << in.rdbuf();
        *text = content.str();
        return 0;
    }
    int ReadLink(const std::string& path, std::string* target) override
    {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), buffer, sizeof(buffer) - 1);
        if (length < 0)
            return -errno;
        // readlink writes no terminating zero, so the returned length is what bounds the text.
        target->assign(buffer, static_cast<size_t>(length));
        return 0;
    }
    int ListDirectory(const std::string& path, std::vector<std::string>* names) override
    {
        DIR* directory = ::opendir(path.c_str());
        if (directory == nullptr)
            return -errno;
        names->clear();
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names->push_back(name);
        }
        ::closedir(directory);
        // readdir promises no order. Sorting puts the fixed-width sysfs addresses in address
        // order, which the PCI scan passes on to its caller.
        std::sort(names->begin(), names->end());
        return 0;
    }
    int Access(const std::string& path, int mode) override { return Result(::access(path.c_str(), mode)); }
};

} // namespace

std::shared_ptr<IKernel> LinuxKernel()
{
    return std::make_shared<CLinuxKernel>();
}

} // namespace vfio
