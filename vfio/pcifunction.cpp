/*
 * Turns the files and links of sysfs, reached through the kernel seam, into PciFunction records.
 * Addresses join the calls: ListPciAddresses() and ParsePciAddress() yield them, and
 * ReadPciFunction() and GroupMembersInTheWay() use them in paths. A read fails when the function's
 * folder or its ids cannot be read; a missing driver, group or resource file just leaves the
 * defaults in place.
 */
#include "vfio/pcifunction.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace vfio {

namespace {

// Takes exactly the given number of digits and, unlike strtoul, no sign, blank or 0x prefix.
// *value is written only on success.
bool ParseHex(const std::string& text, size_t digits, unsigned* value)
{
    if (text.size() != digits)
        return false;
    unsigned result = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        result = result * 16 + static_cast<unsigned>(digit);
    }
    *value = result;
    return true;
}

// The last part of a symbolic link's target: ".../drivers/vfio-pci" is
// "vfio-pci".
std::string LinkName(IKernel& kernel, const std::string& path)
{
    std::string target;
    if (kernel.ReadLink(path, &target) != 0)
        return {};
    const size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

// A sysfs number file ("0x10e8\n").
bool ReadNumber(IKernel& kernel, const std::string& path, uint64_t* value)
{
    std::string text;
    if (kernel.ReadText(path, &text) != 0)
        return false;
    // Base 0 accepts the 0x prefix, and the conversion stops at the newline, so the read fails
    // only if the text does not start with a number.
    char* end = nullptr;
    *value = std::strtoull(text.c_str(), &end, 0);
    return end != text.c_str();
}

// The first six lines of "resource": "0x<start> 0x<end> 0x<flags>".
void ReadBars(IKernel& kernel, const std::string& path, PciBar bars[kBarCount])
{
    std::string text;
    if (kernel.ReadText(path, &text) != 0)
        return;
    std::istringstream lines(text);
    std::string line;
    for (int bar = 0; bar < kBarCount && std::getline(lines, line); ++bar) {
        unsigned long long start = 0, end = 0, flags = 0;
        // An unimplemented BAR is a line of zeros and is dropped by end <= start. The loop still
        // advances bar, so each index stays the BAR's own number.
        if (std::sscanf(line.c_str(), "%llx %llx %llx", &start, &end, &flags) != 3 || end <= start)
            continue;
        if ((flags & (kResourceIo | kResourceMemory)) == 0)
            continue;
        bars[bar].io = (flags & kResourceIo) != 0;
        bars[bar].start = start;
        // The end address is inclusive: 0xe000 to 0xe03f gives 0x3f + 1 = 0x40, or 64 bytes.
        bars[bar].size = end - start + 1;
    }
}

} // namespace

bool ParsePciAddress(const std::string& text, std::string* address)
{
    std::string full = text;
    if (std::count(text.begin(), text.end(), ':') == 1)
        full = "0000:" + text;
    // DDDD:BB:DD.F
    if (full.size() != 12 || full[4] != ':' || full[7] != ':' || full[10] != '.')
        return false;
    unsigned domain, bus, slot, function;
    // A slot number has 5 bits and a function number 3, hence the limits 1F and 7.
    if (!ParseHex(full.substr(0, 4), 4, &domain) || !ParseHex(full.substr(5, 2), 2, &bus)
        || !ParseHex(full.substr(8, 2), 2, &slot) || !ParseHex(full.substr(11, 1), 1, &function) || slot > 0x1F
        || function > 7)
        return false;
    // The address is written anew in lower case because sysfs paths and later text comparisons
    // need that spelling: "0A:1F.7" becomes "0000:0a:1f.7".
    char canonical[16];
    std::snprintf(canonical, sizeof(canonical), "%04x:%02x:%02x.%x", domain, bus, slot, function);
    *address = canonical;
    return true;
}

int ReadPciFunction(IKernel& kernel, const std::string& address, PciFunction* function)
{
    const std::string folder = std::string(kPciDevicesPath) + "/" + address;
    // On this failure *function stays as it was. Past this point it has been reset, so after -EIO
    // its old contents are gone.
    if (const int error = kernel.Access(folder, F_OK); error != 0)
        return error;
    *function = PciFunction{};
    function->address = address;
    uint64_t vendor = 0, device = 0;
    if (!ReadNumber(kernel, folder + "/vendor", &vendor) || !ReadNumber(kernel, folder + "/device", &device))
        return -EIO;
    function->vendor = static_cast<uint16_t>(vendor);
    function->device = static_cast<uint16_t>(device);
    function->driver = LinkName(kernel, folder + "/driver");
    const std::string group = LinkName(kernel, folder + "/iommu_group");
    if (!group.empty()) {
        char* end = nullptr;
        const long number = std::strtol(group.c_str(), &end, 10);
        // The whole link name must be a number; otherwise iommuGroup stays kNoIommuGroup.
        if (end != group.c_str() && *end == '\0' && number >= 0)
            function->iommuGroup = static_cast<int>(number);
        std::string name;
        const std::string groupFolder = std::string(kIommuGroupsPath) + "/" + group;
        // rfind at position 0 is a test for a prefix. A group whose name cannot be read counts as
        // an ordinary one.
        if (kernel.ReadText(groupFolder + "/name", &name) == 0 && name.rfind("vfio-noiommu", 0) == 0)
            function->noIommuGroup = true;
    }
    ReadBars(kernel, folder + "/resource", function->bars);
    return 0;
}

std::vector<std::string> ListPciAddresses(IKernel& kernel)
{
    std::vector<std::string> names;
    if (kernel.ListDirectory(kPciDevicesPath, &names) != 0)
        return {};
    return names;
}

std::vector<std::string> GroupMembersInTheWay(IKernel& kernel, int group, const std::string& address)
{
    std::vector<std::string> names, members;
    const std::string folder = std::string(kIommuGroupsPath) + "/" + std::to_string(group) + "/devices";
    if (kernel.ListDirectory(folder, &names) != 0)
        return {};
    for (const std::string& name : names) {
        // The names are compared as text, so address must be spelled as sysfs spells it, or the
        // function would be listed as in its own way.
        if (name == address)
            continue;
        // What the kernel lets share a group with a device that VFIO drives.
        const std::string driver = LinkName(kernel, std::string(kPciDevicesPath) + "/" + name + "/driver");
        // A function without a driver link yields an empty name and does not hold up the group.
        if (driver.empty() || driver == kVfioDriverName || driver == "pci-stub" || driver == "pcieport")
            continue;
        members.push_back(name + " (bound to " + driver + ")");
    }
    return members;
}

std::string GroupNodePath(int group)
{
    return "/dev/vfio/" + std::to_string(group);
}

std::string IdText(uint16_t vendor, uint16_t device)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%04x:%04x", vendor, device);
    return text;
}

} // namespace vfio
