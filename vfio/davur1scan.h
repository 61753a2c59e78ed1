#pragma once
// The PCI functions of this machine that look like a DAVUR1 (ids and BAR
// layout, davur1identity.h), with what an operator needs to know before
// opening one: the driver bound to it, its IOMMU group, and whether this
// user can open it through VFIO (and if not, why).
#include "vfio/davur1identity.h"
#include "vfio/kernel.h"
#include "vfio/pcifunction.h"

#include <string>
#include <vector>

namespace vfio {

struct Davur1Function {
    PciFunction function;
    bool bOpenable = false;   // bound to vfio-pci, in an IOMMU group whose node this user may open
    std::string whyNot;       // what keeps this user from opening it; empty when openable
};

// Every function whose ids and layout are the card's, in address order.
std::vector<Davur1Function> FindDavur1Functions(IKernel& kernel, const CDavur1Identity& identity);

} // namespace vfio
