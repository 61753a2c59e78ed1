#pragma once
// The running system's kernel behind the seam.
#include "vfio/kernel.h"

#include <memory>

namespace vfio {

std::shared_ptr<IKernel> LinuxKernel();

} // namespace vfio
