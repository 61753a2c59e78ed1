#pragma once
// The simulated VFIO kernel behind the kernel seam: the machine's sysfs tree
// and /dev/vfio nodes, a descriptor table of containers, groups, device files
// and eventfds, and the requests of linux/vfio.h on them with the kernel's
// argsz handling and error numbers. What it proves and what only a real card
// can is in doc/hardware.md.
//
// Nodes: /dev/vfio/vfio exists while vfio-pci is loaded; /dev/vfio/<group>
// exists while a function of the group is bound to vfio-pci (and not in
// no-IOMMU mode), opens once at a time (EBUSY), and refuses a group this user
// may not open (EACCES). A group is viable when none of its functions is
// bound to a driver other than vfio-pci, pci-stub or pcieport; only a viable
// group takes a container (EPERM otherwise).
#include "vfio/kernel.h"
#include "vfio/sim/simcontainer.h"
#include "vfio/sim/simeventfd.h"
#include "vfio/sim/simmachine.h"
#include "vfio/sim/simpcidevice.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vfio::sim {

class CSimKernel : public IKernel {
public:
    explicit CSimKernel(SimMachine machine);
    ~CSimKernel() override;

    // IKernel
    int Open(const std::string& path) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    ssize_t Pread(int fd, void* data, size_t length, uint64_t offset) override;
    ssize_t Pwrite(int fd, const void* data, size_t length, uint64_t offset) override;
    void* Mmap(size_t length, int fd, uint64_t offset, int* error) override;
    int Munmap(void* address, size_t length) override;
    int EventFd() override;
    int ReadEventFd(int fd, uint64_t* count) override;
    int WriteEventFd(int fd, uint64_t value) override;
    int Poll(const int* fds, size_t count, int timeoutMs, bool* readable) override;
    int ReadText(const std::string& path, std::string* text) override;
    int ReadLink(const std::string& path, std::string* target) override;
    int ListDirectory(const std::string& path, std::vector<std::string>* names) override;
    int Access(const std::string& path, int mode) override;

    // --- For tests ---
    // The card at address leaves the bus: its accesses fail with error.
    void RemoveFunction(const std::string& address, int error);
    // Card accesses to I/O virtual addresses that no mapping covered.
    uint64_t IommuFaults() const { return m_faults->load(); }
    // DMA mappings in the containers that are open.
    size_t DmaMappings() const;
    // The function's INTx state and its unmask requests so far.
    bool InterruptMasked(const std::string& address) const;
    uint64_t InterruptUnmasks(const std::string& address) const;
    // Descriptors open now.
    size_t OpenFiles() const;

private:
    enum class FileKind { Container, Group, Device, EventFd };
    struct CFile {
        FileKind kind = FileKind::EventFd;
        std::shared_ptr<CSimContainer> container;
        int group = -1;
        std::shared_ptr<CSimPciDevice> device;
        std::shared_ptr<CSimEventFd> eventFd;
    };
    struct CGroup {
        bool bOpen = false;
        std::shared_ptr<CSimContainer> container;
        int devicesOpen = 0;
    };

    int AddFileLocked(CFile file);
    std::shared_ptr<CFile> FindFile(int fd) const;
    int GroupIoctl(int group, unsigned long request, void* argument);
    int SetContainerLocked(CGroup& entry, int group, int containerFd);
    int GetDeviceFdLocked(CGroup& entry, int group, const char* name);
    std::shared_ptr<CSimPciDevice> FindDevice(const std::string& address) const;
    // Node /dev/vfio/<group> exists: vfio-pci loaded and driving a member.
    bool GroupNodeExists(int group) const;
    bool GroupViable(int group) const;
    // The sysfs file of a function: "vendor", "device", "resource".
    int FunctionText(const std::string& address, const std::string& file, std::string* text) const;

    const SimMachine m_machine;
    std::vector<std::shared_ptr<CSimPciDevice>> m_devices;   // in address order
    std::shared_ptr<SimWaitQueue> m_queue = std::make_shared<SimWaitQueue>();
    std::shared_ptr<std::atomic<uint64_t>> m_faults = std::make_shared<std::atomic<uint64_t>>(0);

    mutable std::mutex m_lock;   // the descriptor table and the groups
    std::map<int, std::shared_ptr<CFile>> m_files;
    std::map<int, CGroup> m_groups;
    std::vector<std::weak_ptr<CSimContainer>> m_containers;
    int m_nNextFd = 3;
};

} // namespace vfio::sim
