/*
 * Walks the PCI functions in sysfs and keeps those that pass the id and layout tests, each with
 * the first obstacle to opening it. A function that cannot be opened is still listed, with its
 * reason. Nothing is opened here, only looked up.
 */
#include "vfio/davur1scan.h"

#include <unistd.h>

namespace vfio {

namespace {

std::string WhyNotOpenable(IKernel& kernel, const PciFunction& function)
{
    // This test comes first because the node's path further down is built from the group number,
    // which must be a real one by then.
    if (function.iommuGroup == kNoIommuGroup)
        return "no IOMMU group (the IOMMU is off)";
    if (function.noIommuGroup)
        return "a no-IOMMU group, which is not used";
    if (kernel.Access(kVfioContainerPath, F_OK) != 0)
        return "vfio-pci is not loaded";
    if (function.driver != kVfioDriverName)
        return "bound to " + (function.driver.empty() ? std::string("no driver") : function.driver)
               + ", not to vfio-pci";
    const std::string node = GroupNodePath(function.iommuGroup);
    // A missing node would fail the read and write test as well, so existence is asked first to
    // give it its own reason.
    if (kernel.Access(node, F_OK) != 0)
        return node + " is missing";
    if (kernel.Access(node, R_OK | W_OK) != 0)
        return "no permission on " + node;
    return {};
}

} // namespace

std::vector<Davur1Function> FindDavur1Functions(IKernel& kernel, const CDavur1Identity& identity)
{
    std::vector<Davur1Function> found;
    for (const std::string& address : ListPciAddresses(kernel)) {
        Davur1Function candidate;
        std::string why;
        // The order is needed: the later tests use the ids and BARs that ReadPciFunction fills in.
        // A function that cannot be read is passed over.
        if (ReadPciFunction(kernel, address, &candidate.function) != 0
            || !identity.IdsMatch(candidate.function.vendor, candidate.function.device)
            || !CDavur1Identity::LayoutMatches(candidate.function.bars, &why))
            continue;
        candidate.whyNot = WhyNotOpenable(kernel, candidate.function);
        candidate.bOpenable = candidate.whyNot.empty();
        found.push_back(std::move(candidate));
    }
    return found;
}

} // namespace vfio
