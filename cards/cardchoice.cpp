// The cards that VORN_CARD names and the routes of VORN_CARD_ROUTE,
// registered with the driver when the program starts.
#include "cards/routedcard.h"
#include "driver/cardregistry.h"
#include "driver/drivertrace.h"

#ifdef VORN_HAVE_CARDSIM
#include "cardsim/simcard.h"
#endif
#ifdef VORN_HAVE_VFIO
#include "vfio/linuxkernel.h"
#include "vfio/sim/simkernel.h"
#include "vfio/vfiocardchoice.h"
#endif

#include <memory>

namespace {

using drv::CardChoice;

bool NoArgument(unsigned unit, const char* name, const std::string& argument)
{
    if (argument.empty())
        return true;
    drv::TraceDriverLine(unit, drv::kTraceAlways, "VORN_CARD=%s takes no argument (\"%s\")", name, argument.c_str());
    return false;
}

#ifdef VORN_HAVE_VFIO
// A simulated card as a card in a PCI slot is reached: behind the simulated
// VFIO kernel, through the VFIO card and its IOMMU mappings.
CardChoice RouteThroughSimulatedVfio(unsigned unit, std::shared_ptr<drv::ICardBackend> card)
{
    auto kernel = std::make_shared<vfio::sim::CSimKernel>(vfio::sim::MachineWithCard(card));
    CardChoice choice = vfio::ChooseVfioCard(std::move(kernel), unit, vfio::sim::kSimCardAddress);
    if (choice)
        choice.card = std::make_shared<cards::CRoutedCard>(std::move(choice.card), std::move(card));
    return choice;
}
#endif

// VORN_CARD=sim: the simulated DAVUR1 with the options of VORN_SIM_*, by
// the route of VORN_CARD_ROUTE (directly when unset).
CardChoice ChooseSimulatedCard(unsigned unit, const std::string& argument)
{
    if (!NoArgument(unit, "sim", argument))
        return {};
#ifdef VORN_HAVE_CARDSIM
    return drv::RouteCard(unit, cardsim::CreateDefaultCard());
#else
    drv::TraceDriverLine(unit, drv::kTraceAlways, "VORN_CARD=sim, but this build has no simulated card");
    return {};
#endif
}

const bool g_bSimRegistered = drv::RegisterCardFactory("sim", ChooseSimulatedCard);

#ifdef VORN_HAVE_VFIO
// VORN_CARD=vfio (the first DAVUR1 found) or vfio:ADDRESS.
CardChoice ChooseRealCard(unsigned unit, const std::string& argument)
{
    return vfio::ChooseVfioCard(vfio::LinuxKernel(), unit, argument);
}

const bool g_bVfioRegistered = drv::RegisterCardFactory("vfio", ChooseRealCard);
const bool g_bRouteRegistered = drv::RegisterCardRoute("vfio-sim", RouteThroughSimulatedVfio);

#ifdef VORN_HAVE_CARDSIM
// VORN_CARD=vfio-sim: the simulated DAVUR1 behind the simulated VFIO kernel.
CardChoice ChooseSimulatedVfioCard(unsigned unit, const std::string& argument)
{
    if (!NoArgument(unit, "vfio-sim", argument))
        return {};
    return RouteThroughSimulatedVfio(unit, cardsim::CreateDefaultCard());
}

const bool g_bVfioSimRegistered = drv::RegisterCardFactory("vfio-sim", ChooseSimulatedVfioCard);
#endif
#endif

} // namespace
