#pragma once
// The card behind VORN_CARD=vfio:ADDRESS (the function at that PCI address)
// or VORN_CARD=vfio (the first DAVUR1 found): a CVfioCard with its
// CVfioDmaSpace on one opened CVfioDevice. When the card cannot be opened,
// one trace line says why and the choice is empty, so that the open of the
// device fails with error 2 ("Could not open DAVUR1 Device 2").
#include "driver/cardregistry.h"
#include "vfio/kernel.h"

#include <memory>
#include <string>

namespace vfio {

drv::CardChoice ChooseVfioCard(std::shared_ptr<IKernel> kernel, unsigned unit, const std::string& argument);

} // namespace vfio
