#pragma once
// The kernel as the VFIO route reaches it: one thin seam of the plain calls
// a user-space PCI driver makes, nothing more. Each call returns what the
// system call returns, a failure as the negative error number (-ENOENT),
// never through errno. The Linux implementation passes them on; the
// simulated kernel (vfio/sim/) answers them for tests and VORN_CARD=vfio-sim.
//
// Paths are the kernel's own: /dev/vfio/vfio, /dev/vfio/<group>, and the
// sysfs files under /sys/bus/pci/devices/<address>/ and
// /sys/kernel/iommu_groups/<group>/.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vfio {

class IKernel {
public:
    virtual ~IKernel() = default;

    // open(2) with O_RDWR | O_CLOEXEC: a descriptor or -errno.
    virtual int Open(const std::string& path) = 0;
    virtual int Close(int fd) = 0;
    // ioctl(2); argument is the pointer or the integer the request takes.
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    int IoctlValue(int fd, unsigned long request, unsigned long value)
    {
        return Ioctl(fd, request, reinterpret_cast<void*>(value));
    }
    // pread(2) and pwrite(2): the bytes moved or -errno.
    virtual ssize_t Pread(int fd, void* data, size_t length, uint64_t offset) = 0;
    virtual ssize_t Pwrite(int fd, const void* data, size_t length, uint64_t offset) = 0;
    // mmap(2) of a device region (shared, read and write): the address, or
    // nullptr with the error number in *error.
    virtual void* Mmap(size_t length, int fd, uint64_t offset, int* error) = 0;
    virtual int Munmap(void* address, size_t length) = 0;

    // eventfd(2), non-blocking: a descriptor or -errno.
    virtual int EventFd() = 0;
    // The count of an eventfd (reset to 0), -EAGAIN when it is 0, or -errno.
    virtual int ReadEventFd(int fd, uint64_t* count) = 0;
    virtual int WriteEventFd(int fd, uint64_t value) = 0;
    // poll(2) for input on count descriptors: how many are readable (each
    // marked in readable[]), 0 on time-out (timeoutMs < 0: none), -errno.
    virtual int Poll(const int* fds, size_t count, int timeoutMs, bool* readable) = 0;

    // Look-ups of sysfs and /dev: a file's text, a symbolic link's target,
    // a folder's entries (sorted), access(2) for R_OK | W_OK or F_OK. Each
    // 0 or -errno.
    virtual int ReadText(const std::string& path, std::string* text) = 0;
    virtual int ReadLink(const std::string& path, std::string* target) = 0;
    virtual int ListDirectory(const std::string& path, std::vector<std::string>* names) = 0;
    virtual int Access(const std::string& path, int mode) = 0;
};

} // namespace vfio
