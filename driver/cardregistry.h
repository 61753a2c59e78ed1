#pragma once
// The cards that VORN_CARD can name and the routes by which the driver can
// reach a simulated card (VORN_CARD_ROUTE). The modules that make cards
// register them by name, one level above the driver; the driver only looks
// a name up and never knows which card it gets.
//
// VORN_CARD is "NAME" or "NAME:ARGUMENT" ("vfio:0000:03:00.0"): the part
// before the first colon names the factory, the rest is its argument.
// VORN_CARD_ROUTE applies to every simulated card the driver is given
// (installed by a test or a benchmark, or made for VORN_CARD=sim): unset,
// empty or "sim" reaches it directly on the driver's own bus; another name
// puts it behind that route (VORN_CARD_ROUTE=vfio-sim: the simulated VFIO
// kernel, as a card on a real machine would be reached).
#include "driver/backend.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace drv {

// A card and the host memory it sits behind (nullptr: the driver's own bus).
struct CardChoice {
    std::shared_ptr<ICardBackend> card;
    std::shared_ptr<IHostMemory> memory;
    explicit operator bool() const { return card != nullptr; }
};

// Makes the card of a VORN_CARD value for a unit. An empty choice when it
// cannot, after one trace line that names the cause and what to do.
using CardFactory = std::function<CardChoice(unsigned unit, const std::string& argument)>;
// Puts a simulated card behind a route; an empty choice (traced) when it cannot.
using CardRoute = std::function<CardChoice(unsigned unit, std::shared_ptr<ICardBackend> card)>;

// Returns true, so that a module can register from a static initialiser.
bool RegisterCardFactory(const std::string& name, CardFactory factory);
bool RegisterCardRoute(const std::string& name, CardRoute route);

// The card a VORN_CARD value names: no card for unset, empty and "none";
// a trace line for a name that no factory has.
CardChoice ChooseCard(unsigned unit, const std::string& value);
// A simulated card behind the route that VORN_CARD_ROUTE names.
CardChoice RouteCard(unsigned unit, std::shared_ptr<ICardBackend> card);
// The registered factory names, sorted.
std::vector<std::string> CardNames();

} // namespace drv
