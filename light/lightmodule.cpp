#include "light/lightmodule.h"

namespace light {

std::atomic<long> CLightModule::s_lObjects{0};

void CLightModule::Lock()
{
    s_lObjects.fetch_add(1, std::memory_order_relaxed);
}

void CLightModule::Unlock()
{
    s_lObjects.fetch_sub(1, std::memory_order_acq_rel);
}

long CLightModule::ObjectCount()
{
    return s_lObjects.load(std::memory_order_acquire);
}

} // namespace light
