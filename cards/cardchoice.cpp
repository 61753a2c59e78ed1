// The cards that VORN_CARD names, registered with the driver when the
// program starts.
#include "driver/cardregistry.h"
#include "driver/drivertrace.h"

#ifdef VORN_HAVE_CARDSIM
#include "cardsim/simcard.h"
#endif

namespace {

using drv::CardChoice;

// VORN_CARD=sim: the simulated DAVUR1 with the options of VORN_SIM_*, by
// the route of VORN_CARD_ROUTE (directly when unset).
CardChoice ChooseSimulatedCard(unsigned unit, const std::string& argument)
{
    if (!argument.empty()) {
        drv::TraceDriverLine(unit, drv::kTraceAlways, "VORN_CARD=sim takes no argument (\"%s\")", argument.c_str());
        return {};
    }
#ifdef VORN_HAVE_CARDSIM
    return drv::RouteCard(unit, cardsim::CreateDefaultCard());
#else
    drv::TraceDriverLine(unit, drv::kTraceAlways, "VORN_CARD=sim, but this build has no simulated card");
    return {};
#endif
}

const bool g_bSimRegistered = drv::RegisterCardFactory("sim", ChooseSimulatedCard);

} // namespace
