/*
 * Turns the address part of VORN_CARD into a working card. An empty argument scans the machine
 * with the identity from the environment and takes the first hit; any other text must parse as a
 * PCI address. The address then goes to CVfioDevice::Open, and the opened device is wrapped in its
 * two users, one for registers and interrupts, one for DMA. Each way to fail traces one line and
 * returns an empty choice.
 */
#include "vfio/vfiocardchoice.h"

#include "driver/drivertrace.h"
#include "vfio/davur1scan.h"
#include "vfio/vfiocard.h"
#include "vfio/vfiodevice.h"
#include "vfio/vfiodmaspace.h"

namespace vfio {

drv::CardChoice ChooseVfioCard(std::shared_ptr<IKernel> kernel, unsigned unit, const std::string& argument)
{
    const CDavur1Identity identity = CDavur1Identity::FromEnvironment();
    std::string address;
    if (argument.empty()) {
        const std::vector<Davur1Function> found = FindDavur1Functions(*kernel, identity);
        if (found.empty()) {
            drv::TraceDriverLine(unit, drv::kTraceAlways,
                                 "VFIO: no PCI function of this machine looks like a DAVUR1 (ids %s with the card's "
                                 "BAR layout); \"vorntool devices\" lists them, VORN_PCI_ID=vvvv:dddd names other ids",
                                 identity.IdsText().c_str());
            return {};
        }
        address = found.front().function.address;
    } else if (!ParsePciAddress(argument, &address)) {
        drv::TraceDriverLine(unit, drv::kTraceAlways,
                             "VORN_CARD=vfio:%s names no PCI address; give it as DDDD:BB:DD.F (\"vorntool devices\" "
                             "lists them)", argument.c_str());
        return {};
    }
    VfioFault fault;
    std::shared_ptr<CVfioDevice> device = CVfioDevice::Open(std::move(kernel), address, identity, &fault);
    if (!device) {
        drv::TraceDriverLine(unit, drv::kTraceAlways, "%s", fault.text.c_str());
        return {};
    }
    // Both halves share ownership of the one device, so its descriptors stay open until the last
    // of them lets go.
    return {std::make_shared<CVfioCard>(device, unit), std::make_shared<CVfioDmaSpace>(device, unit)};
}

} // namespace vfio
