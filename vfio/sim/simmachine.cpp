/*
 * Builds a machine whose single function holds the given card; all other settings keep the
 * defaults of SimMachine.
 */
#include "vfio/sim/simmachine.h"

#include "vfio/pcifunction.h"

namespace vfio::sim {

SimMachine MachineWithCard(std::shared_ptr<drv::ICardBackend> card)
{
    SimMachine machine;
    machine.functions.push_back({kSimCardAddress, kSimVendorId, kSimDeviceId, kVfioDriverName, kSimCardGroup,
                                 std::move(card)});
    return machine;
}

} // namespace vfio::sim
