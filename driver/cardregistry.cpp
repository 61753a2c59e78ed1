/*
 * Finds cards and routes by name in one process-wide table that other modules fill. ChooseCard
 * splits a value into a name and an argument and calls the factory of that name, while RouteCard
 * passes a finished card to the route that the environment names. Both copy the function out under
 * the registry lock and call it after releasing the lock, so a factory or route may itself use the
 * registry.
 */
#include "driver/cardregistry.h"

#include "driver/drivertrace.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace drv {

namespace {

struct CRegistry {
    std::mutex lock;
    std::map<std::string, CardFactory> factories;
    std::map<std::string, CardRoute> routes;
};

// Made on first use: the modules register from their static initialisers.
CRegistry& Registry()
{
    static CRegistry registry;
    return registry;
}

// The registered names and "none", for a trace line.
std::string NameList()
{
    std::string list;
    // CardNames takes the registry lock, so this must not be called while holding it.
    for (const std::string& name : CardNames())
        list += "\"" + name + "\", ";
    return list + "\"none\"";
}

} // namespace

bool RegisterCardFactory(const std::string& name, CardFactory factory)
{
    CRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.lock);
    // A second registration under the same name replaces the first.
    registry.factories[name] = std::move(factory);
    return true;
}

bool RegisterCardRoute(const std::string& name, CardRoute route)
{
    CRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.lock);
    registry.routes[name] = std::move(route);
    return true;
}

std::vector<std::string> CardNames()
{
    CRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.lock);
    std::vector<std::string> names;
    for (const auto& [name, factory] : registry.factories)
        names.push_back(name);
    return names;
}

CardChoice ChooseCard(unsigned unit, const std::string& value)
{
    if (value.empty() || value == "none")
        return {};
    const size_t colon = value.find(':');
    // Without a colon, find gives npos and substr takes the whole value: "sim" and "sim:" both
    // yield the name "sim" and an empty argument.
    const std::string name = value.substr(0, colon);
    const std::string argument = colon == std::string::npos ? "" : value.substr(colon + 1);
    CardFactory factory;
    {
        CRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.lock);
        if (auto it = registry.factories.find(name); it != registry.factories.end())
            factory = it->second;
    }
    if (!factory) {
        TraceDriverLine(unit, kTraceAlways, "VORN_CARD=\"%s\" names no card; use %s", value.c_str(),
                        NameList().c_str());
        return {};
    }
    return factory(unit, argument);
}

CardChoice RouteCard(unsigned unit, std::shared_ptr<ICardBackend> card)
{
    const char* value = std::getenv("VORN_CARD_ROUTE");
    const std::string name = value != nullptr ? value : "";
    // A null card passes through as an empty choice, whatever route is named; that is how
    // InstallCard with nullptr removes a card.
    if (!card || name.empty() || name == "sim")
        return {std::move(card), nullptr};
    CardRoute route;
    {
        CRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.lock);
        if (auto it = registry.routes.find(name); it != registry.routes.end())
            route = it->second;
    }
    // An unknown route gives no card instead of falling back to the direct one.
    if (!route) {
        TraceDriverLine(unit, kTraceAlways, "VORN_CARD_ROUTE=\"%s\" names no route; the card is left out",
                        name.c_str());
        return {};
    }
    return route(unit, std::move(card));
}

} // namespace drv
