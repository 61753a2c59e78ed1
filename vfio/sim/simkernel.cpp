/*
 * Serves file, ioctl, poll and sysfs calls from a machine description held in memory. A descriptor
 * leads through m_files to a CFile, whose kind decides which object takes the call; paths are
 * matched as text against m_machine and m_devices. A program opens a container and a group, joins
 * them, sets the IOMMU and then asks the group for a device file. m_lock guards descriptors,
 * groups and the container list, and is taken before a container's own lock. Methods ending in
 * Locked expect it held; FindFile takes it, so it must not be called with it held.
 */
#include "vfio/sim/simkernel.h"

#include "vfio/pcifunction.h"

#include <linux/vfio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace vfio::sim {

namespace {

constexpr const char* kGroupNodePrefix = "/dev/vfio/";
constexpr const char* kNoIommuGroupName = "vfio-noiommu\n";

// "<prefix><rest>": rest in *rest.
bool StartsWith(const std::string& text, const std::string& prefix, std::string* rest)
{
    // A text shorter than the prefix simply compares unequal; a text equal to it leaves *rest
    // empty.
    if (text.compare(0, prefix.size(), prefix) != 0)
        return false;
    *rest = text.substr(prefix.size());
    return true;
}

// A decimal group number, the whole text.
bool GroupNumber(const std::string& text, int* group)
{
    // At most six digits, so the value is no more than 999999 and std::stoi cannot overflow and
    // throw.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *group = std::stoi(text);
    return true;
}

// An empty name means no driver is bound, which does not stand in the way of the group.
bool DriverSharesGroup(const std::string& driver)
{
    return driver.empty() || driver == kVfioDriverName || driver == "pci-stub" || driver == "pcieport";
}

} // namespace

CSimKernel::CSimKernel(SimMachine machine) : m_machine(std::move(machine))
{
    for (const SimPciFunction& function : m_machine.functions)
        m_devices.push_back(std::make_shared<CSimPciDevice>(function));
    // The list is not changed after this, which is why the lookups read it without m_lock and
    // directory listings come out in address order.
    std::sort(m_devices.begin(), m_devices.end(),
              [](const auto& a, const auto& b) { return a->Function().address < b->Function().address; });
}

CSimKernel::~CSimKernel()
{
    // What a program leaves open is closed as at its exit: device files
    // first, then groups, then the rest, as their holds go.
    for (FileKind kind : {FileKind::Device, FileKind::Group, FileKind::Container, FileKind::EventFd}) {
        // The descriptors are collected first and closed after the lock is released: Close takes
        // m_lock itself and erases from m_files, which would break the loop over it.
        std::vector<int> open;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (const auto& [fd, file] : m_files) {
                if (file->kind == kind)
                    open.push_back(fd);
            }
        }
        for (int fd : open)
            Close(fd);
    }
}

int CSimKernel::AddFileLocked(CFile file)
{
    // Numbers only go up and are not used again, so a descriptor kept after its Close gives -EBADF
    // instead of reaching a newer file.
    const int fd = m_nNextFd++;
    m_files[fd] = std::make_shared<CFile>(std::move(file));
    return fd;
}

// The shared pointer returned keeps the file alive for the caller even if another thread closes
// the descriptor meanwhile.
std::shared_ptr<CSimKernel::CFile> CSimKernel::FindFile(int fd) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_files.find(fd);
    return it == m_files.end() ? nullptr : it->second;
}

std::shared_ptr<CSimPciDevice> CSimKernel::FindDevice(const std::string& address) const
{
    for (const auto& device : m_devices) {
        if (device->Function().address == address)
            return device;
    }
    return nullptr;
}

bool CSimKernel::GroupNodeExists(int group) const
{
    // No group node exists in no-IOMMU mode, so opening a numbered group there ends in -ENOENT.
    if (!m_machine.bVfioLoaded || m_machine.bNoIommuMode)
        return false;
    return std::any_of(m_devices.begin(), m_devices.end(), [group](const auto& device) {
        return device->Function().iommuGroup == group && device->Function().driver == kVfioDriverName;
    });
}

bool CSimKernel::GroupViable(int group) const
{
    // Worked out afresh from the drivers of the group's functions; one member with another driver
    // is enough to fail it.
    return std::all_of(m_devices.begin(), m_devices.end(), [group](const auto& device) {
        return device->Function().iommuGroup != group || DriverSharesGroup(device->Function().driver);
    });
}

int CSimKernel::Open(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (path == kVfioContainerPath) {
        if (!m_machine.bVfioLoaded)
            return -ENOENT;
        auto container = std::make_shared<CSimContainer>(m_machine.iovaRanges, m_machine.bNoIommuMode, m_faults);
        // Drops the entries of containers that are gone, so the list does not grow with each open
        // and close.
        std::erase_if(m_containers, [](const auto& weak) { return weak.expired(); });
        m_containers.push_back(container);
        CFile file;
        file.kind = FileKind::Container;
        file.container = std::move(container);
        return AddFileLocked(std::move(file));
    }
    std::string rest;
    int group = -1;
    // The order matters: StartsWith fills rest, GroupNumber turns it into group, and only then can
    // the node be looked up.
    if (!StartsWith(path, kGroupNodePrefix, &rest) || !GroupNumber(rest, &group) || !GroupNodeExists(group))
        return -ENOENT;
    if (m_machine.groupsWithoutPermission.count(group) != 0)
        return -EACCES;
    // Creates the record on the first open of this group; later opens find the same one and its
    // bOpen flag.
    CGroup& entry = m_groups[group];
    if (entry.bOpen)
        return -EBUSY;
    entry.bOpen = true;
    CFile file;
    file.kind = FileKind::Group;
    file.group = group;
    return AddFileLocked(std::move(file));
}

int CSimKernel::Close(int fd)
{
    std::shared_ptr<CFile> file;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_files.find(fd);
        if (it == m_files.end())
            return -EBADF;
        // This hold keeps the file alive after it leaves the table, for the steps below. A
        // container or an eventfd needs no more than the erase: a container still joined to a
        // group lives on, with its mappings, until the group lets go.
        file = it->second;
        m_files.erase(it);
        if (file->kind == FileKind::Group) {
            CGroup& entry = m_groups[file->group];
            if (entry.container) {
                entry.container->DetachGroup();
                // The group's functions lose their container along with the group, so none keeps a
                // way to the mappings just given up.
                for (const auto& device : m_devices) {
                    if (device->Function().iommuGroup == file->group)
                        device->SetContainer(nullptr);
                }
            }
            // Clears bOpen with the rest, so the group can be opened again.
            entry = CGroup{};
        } else if (file->kind == FileKind::Device) {
            --m_groups[file->device->Function().iommuGroup].devicesOpen;
        }
    }
    // Pairs with the Claim in GetDeviceFdLocked, and runs after m_lock is released.
    if (file->kind == FileKind::Device)
        file->device->Release();
    return 0;
}

int CSimKernel::Ioctl(int fd, unsigned long request, void* argument)
{
    const std::shared_ptr<CFile> file = FindFile(fd);
    if (!file)
        return -EBADF;
    switch (file->kind) {
    case FileKind::Container:
        return file->container->Ioctl(request, argument);
    case FileKind::Group:
        return GroupIoctl(file->group, request, argument);
    case FileKind::Device:
        // The device gets a lookup instead of the descriptor table. It yields null for a
        // descriptor that is not open or is not an eventfd. FindFile takes m_lock, so this call
        // must be made without it.
        return file->device->Ioctl(request, argument, [this](int eventFd) -> std::shared_ptr<CSimEventFd> {
            const std::shared_ptr<CFile> target = FindFile(eventFd);
            return target && target->kind == FileKind::EventFd ? target->eventFd : nullptr;
        });
    case FileKind::EventFd:
        return -ENOTTY;
    }
    return -ENOTTY;
}

int CSimKernel::GroupIoctl(int group, unsigned long request, void* argument)
{
    // Held for the whole request, so checks such as devicesOpen and the change that follows them
    // cannot be split by another thread's Open or Close.
    std::lock_guard<std::mutex> lock(m_lock);
    CGroup& entry = m_groups[group];
    switch (request) {
    case VFIO_GROUP_GET_STATUS: {
        auto* status = static_cast<vfio_group_status*>(argument);
        if (status->argsz < sizeof(vfio_group_status))
            return -EINVAL;
        // The bits are independent: a viable group that has joined a container reports both, one
        // that has not joined reports only the first.
        status->flags = (GroupViable(group) ? VFIO_GROUP_FLAGS_VIABLE : 0)
                        | (entry.container ? VFIO_GROUP_FLAGS_CONTAINER_SET : 0);
        return 0;
    }
    case VFIO_GROUP_SET_CONTAINER:
        // The argument points to the container's descriptor, an int, while
        // VFIO_GROUP_GET_DEVICE_FD below passes the function's name itself as a C string.
        return SetContainerLocked(entry, group, *static_cast<const int*>(argument));
    case VFIO_GROUP_UNSET_CONTAINER:
        if (!entry.container)
            return -EINVAL;
        // Open device files still rely on the container's mappings, so they must be closed before
        // the group can leave.
        if (entry.devicesOpen > 0)
            return -EBUSY;
        entry.container->DetachGroup();
        entry.container.reset();
        for (const auto& device : m_devices) {
            if (device->Function().iommuGroup == group)
                device->SetContainer(nullptr);
        }
        return 0;
    case VFIO_GROUP_GET_DEVICE_FD:
        return GetDeviceFdLocked(entry, group, static_cast<const char*>(argument));
    default:
        return -ENOTTY;
    }
}

int CSimKernel::SetContainerLocked(CGroup& entry, int group, int containerFd)
{
    auto it = m_files.find(containerFd);
    if (it == m_files.end())
        return -EBADF;
    // A group joins one container at a time and must leave it before joining another. The
    // container itself may take several groups.
    if (it->second->kind != FileKind::Container || entry.container)
        return -EINVAL;
    if (!GroupViable(group))
        return -EPERM;
    // A shared hold, so the container outlasts its own descriptor for as long as the group is
    // joined. AttachGroup must follow, since SetIommu refuses a container with no group.
    entry.container = it->second->container;
    entry.container->AttachGroup();
    // Each function of the group is connected, not only those bound to vfio-pci, as the group is
    // the unit that joins.
    for (const auto& device : m_devices) {
        if (device->Function().iommuGroup == group)
            device->SetContainer(entry.container);
    }
    return 0;
}

int CSimKernel::GetDeviceFdLocked(CGroup& entry, int group, const char* name)
{
    // Both steps must be done before a device file is given out: VFIO_GROUP_SET_CONTAINER on the
    // group, then VFIO_SET_IOMMU on the container.
    if (!entry.container || !entry.container->IommuSet())
        return -EINVAL;
    const std::shared_ptr<CSimPciDevice> device = FindDevice(name);
    if (!device || device->Function().iommuGroup != group)
        return -ENODEV;
    // The last check on purpose: nothing after it returns an error, so a refused request leaves no
    // claim behind.
    if (!device->Claim())
        return -EBUSY;
    // Close takes this back; until then the group cannot leave its container.
    ++entry.devicesOpen;
    CFile file;
    file.kind = FileKind::Device;
    file.device = device;
    return AddFileLocked(std::move(file));
}

ssize_t CSimKernel::Pread(int fd, void* data, size_t length, uint64_t offset)
{
    const std::shared_ptr<CFile> file = FindFile(fd);
    if (!file)
        return -EBADF;
    return file->kind == FileKind::Device ? file->device->Pread(data, length, offset) : -EINVAL;
}

ssize_t CSimKernel::Pwrite(int fd, const void* data, size_t length, uint64_t offset)
{
    const std::shared_ptr<CFile> file = FindFile(fd);
    if (!file)
        return -EBADF;
    return file->kind == FileKind::Device ? file->device->Pwrite(data, length, offset) : -EINVAL;
}

void* CSimKernel::Mmap(size_t length, int fd, uint64_t offset, int* error)
{
    const std::shared_ptr<CFile> file = FindFile(fd);
    // Unlike the other calls, the error comes out through the pointer as a positive number, with
    // null as the result.
    if (!file || file->kind != FileKind::Device) {
        *error = file ? ENODEV : EBADF;
        return nullptr;
    }
    return file->device->Mmap(length, offset, error);
}

int CSimKernel::Munmap(void* /*address*/, size_t /*length*/)
{
    return 0;   // a BAR's memory belongs to its function and stays
}

int CSimKernel::EventFd()
{
    std::lock_guard<std::mutex> lock(m_lock);
    CFile file;
    file.kind = FileKind::EventFd;
    // Each eventfd gets the same queue, so Poll can wait for several of them on one condition
    // variable.
    file.eventFd = std::make_shared<CSimEventFd>(m_queue);
    return AddFileLocked(std::move(file));
}

int CSimKernel::ReadEventFd(int fd, uint64_t* count)
{
    const std::shared_ptr<CFile> file = FindFile(fd);
    if (!file || file->kind != FileKind::EventFd)
        return file ? -EINVAL : -EBADF;
    // Does not wait: after writes of 1 and 2 the first read gives 3, the next one -EAGAIN.
    return file->eventFd->Take(count) ? 0 : -EAGAIN;
}

int CSimKernel::WriteEventFd(int fd, uint64_t value)
{
    const std::shared_ptr<CFile> file = FindFile(fd);
    if (!file || file->kind != FileKind::EventFd)
        return file ? -EINVAL : -EBADF;
    file->eventFd->Add(value);
    return 0;
}

int CSimKernel::Poll(const int* fds, size_t count, int timeoutMs, bool* readable)
{
    // Resolved before waiting, so the eventfds stay valid even if their descriptors are closed
    // during the wait. One bad descriptor fails the whole call before readable is touched.
    std::vector<std::shared_ptr<CSimEventFd>> polled;
    for (size_t i = 0; i < count; ++i) {
        const std::shared_ptr<CFile> file = FindFile(fds[i]);
        if (!file || file->kind != FileKind::EventFd)
            return -EBADF;
        polled.push_back(file->eventFd);
    }
    // Rewrites all of readable at each call and returns how many are set. It needs the queue's
    // lock, which the wait holds whenever it runs the predicate.
    auto ready = [&] {
        int n = 0;
        for (size_t i = 0; i < count; ++i) {
            readable[i] = polled[i]->ReadableLocked();
            n += readable[i] ? 1 : 0;
        }
        return n;
    };
    std::unique_lock<std::mutex> lock(m_queue->lock);
    // The queue is shared, so an eventfd outside this list can wake the wait too; the predicate
    // sends it back to sleep. A timeout of 0 skips both waits and only looks.
    if (timeoutMs < 0)
        m_queue->changed.wait(lock, [&] { return ready() > 0; });
    else if (timeoutMs > 0)
        m_queue->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ready() > 0; });
    // Still under the lock, so the flags and the count agree; 0 means the time ran out.
    return ready();
}

int CSimKernel::FunctionText(const std::string& address, const std::string& file, std::string* text) const
{
    const std::shared_ptr<CSimPciDevice> device = FindDevice(address);
    if (!device)
        return -ENOENT;
    char number[16];
    if (file == "vendor" || file == "device") {
        // Four hex digits with leading zeros and a line end, as in sysfs: an id of 0xa1 becomes
        // "0x00a1".
        std::snprintf(number, sizeof(number), "0x%04x\n",
                      file == "vendor" ? device->Function().vendor : device->Function().device);
        *text = number;
        return 0;
    }
    if (file == "resource") {
        *text = device->ResourceText();
        return 0;
    }
    return -ENOENT;
}

int CSimKernel::ReadText(const std::string& path, std::string* text)
{
    std::string rest;
    if (StartsWith(path, std::string(kPciDevicesPath) + "/", &rest)) {
        // Splits at the first slash: "0000:01:00.0/vendor" gives the address and the file name.
        // With no slash the path names the function's directory.
        const size_t slash = rest.find('/');
        if (slash == std::string::npos)
            return -EISDIR;
        return FunctionText(rest.substr(0, slash), rest.substr(slash + 1), text);
    }
    int group = -1;
    // For "12/name" the last five characters match and "12" is left as the number. The size test
    // comes first so that the subtraction cannot wrap.
    if (StartsWith(path, std::string(kIommuGroupsPath) + "/", &rest) && rest.size() > 5
        && rest.compare(rest.size() - 5, 5, "/name") == 0 && GroupNumber(rest.substr(0, rest.size() - 5), &group)
        && m_machine.bNoIommuMode) {
        *text = kNoIommuGroupName;
        return 0;
    }
    return -ENOENT;
}

int CSimKernel::ReadLink(const std::string& path, std::string* target)
{
    std::string rest;
    if (!StartsWith(path, std::string(kPciDevicesPath) + "/", &rest))
        return -ENOENT;
    const size_t slash = rest.find('/');
    // Without a slash the device stays null and the next test returns, so slash + 1 below is
    // reached only with a real position.
    const std::shared_ptr<CSimPciDevice> device = slash == std::string::npos ? nullptr
                                                                             : FindDevice(rest.substr(0, slash));
    if (!device)
        return -ENOENT;
    const std::string link = rest.substr(slash + 1);
    const SimPciFunction& function = device->Function();
    // A function with no driver has no such link, and a negative group number means no iommu_group
    // link; both end in -ENOENT.
    if (link == "driver" && !function.driver.empty()) {
        *target = "../../../bus/pci/drivers/" + function.driver;
        return 0;
    }
    if (link == "iommu_group" && function.iommuGroup >= 0) {
        *target = "../../../../kernel/iommu_groups/" + std::to_string(function.iommuGroup);
        return 0;
    }
    return -ENOENT;
}

int CSimKernel::ListDirectory(const std::string& path, std::vector<std::string>* names)
{
    // Cleared first, so a failed call leaves an empty list and not the caller's old names.
    names->clear();
    if (path == kPciDevicesPath) {
        for (const auto& device : m_devices)
            names->push_back(device->Function().address);
        return 0;
    }
    std::string rest;
    int group = -1;
    if (StartsWith(path, std::string(kIommuGroupsPath) + "/", &rest) && rest.size() > 8
        && rest.compare(rest.size() - 8, 8, "/devices") == 0 && GroupNumber(rest.substr(0, rest.size() - 8), &group)) {
        for (const auto& device : m_devices) {
            if (device->Function().iommuGroup == group)
                names->push_back(device->Function().address);
        }
        // A group exists only through its functions, so one without members is reported as
        // missing.
        return names->empty() ? -ENOENT : 0;
    }
    return -ENOENT;
}

int CSimKernel::Access(const std::string& path, int mode)
{
    if (path == kVfioContainerPath)
        return m_machine.bVfioLoaded ? 0 : -ENOENT;
    std::string rest;
    int group = -1;
    if (StartsWith(path, kGroupNodePrefix, &rest) && GroupNumber(rest, &group)) {
        if (!GroupNodeExists(group))
            return -ENOENT;
        // Permission counts only when more than existence is asked: with F_OK a group this user
        // may not open still gives 0, while Open on it gives -EACCES.
        return mode != F_OK && m_machine.groupsWithoutPermission.count(group) != 0 ? -EACCES : 0;
    }
    // What follows the prefix must be exactly a function's address; a file below it is not found
    // here.
    if (StartsWith(path, std::string(kPciDevicesPath) + "/", &rest))
        return FindDevice(rest) ? 0 : -ENOENT;
    return -ENOENT;
}

void CSimKernel::RemoveFunction(const std::string& address, int error)
{
    // An unknown address is ignored. The device stays in the list and its descriptors stay open,
    // so a program meets the error through its own calls.
    if (const std::shared_ptr<CSimPciDevice> device = FindDevice(address))
        device->Remove(error);
}

size_t CSimKernel::DmaMappings() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    size_t mappings = 0;
    for (const auto& weak : m_containers) {
        // The weak pointers do not keep a container alive for the count. One whose descriptor is
        // closed still counts while a group holds it.
        if (const std::shared_ptr<CSimContainer> container = weak.lock())
            mappings += container->Mappings();
    }
    return mappings;
}

bool CSimKernel::InterruptMasked(const std::string& address) const
{
    const std::shared_ptr<CSimPciDevice> device = FindDevice(address);
    // An unknown address reads as not masked, and InterruptUnmasks gives 0 for it, so a mistyped
    // address in a test does not show as an error.
    return device && device->InterruptMasked();
}

uint64_t CSimKernel::InterruptUnmasks(const std::string& address) const
{
    const std::shared_ptr<CSimPciDevice> device = FindDevice(address);
    return device ? device->Unmasks() : 0;
}

size_t CSimKernel::OpenFiles() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Counts descriptors of all kinds, so a test can see whether a program has closed everything
    // it opened.
    return m_files.size();
}

} // namespace vfio::sim
