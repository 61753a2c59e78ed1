#include "driver/drivertrace.h"

#include "driver/device.h"
#include "platform/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace drv {

namespace {

constexpr int kDefaultTraceLevel = 1;
constexpr int kUnsetLevel = -1000000;   // not chosen yet

std::atomic<int> g_nShownLevel{kUnsetLevel};

int LevelFromEnvironment()
{
    const char* text = std::getenv("VORN_TRACE_LEVEL");
    if (text == nullptr || *text == '\0')
        return kDefaultTraceLevel;
    char* end = nullptr;
    const long level = std::strtol(text, &end, 10);
    if (*end != '\0' || level < -1 || level > 0xFFFF)
        return kDefaultTraceLevel;
    return static_cast<int>(level);
}

} // namespace

int ShownTraceLevel()
{
    int level = g_nShownLevel.load();
    if (level == kUnsetLevel) {
        int expected = kUnsetLevel;
        g_nShownLevel.compare_exchange_strong(expected, LevelFromEnvironment());
        level = g_nShownLevel.load();
    }
    return level;
}

bool TraceLevelShown(int level)
{
    return level <= ShownTraceLevel();
}

void SetTraceLevel(int level)
{
    g_nShownLevel.store(level);
}

void TraceListLine(unsigned unit, uint32_t level, const std::string& text)
{
    if (level > 0xFFFF || !TraceLevelShown(static_cast<int>(level)))
        return;
    plat::Trace("VORN%u: [%u] %s", unit, level, text.c_str());
}

void TraceDriverLine(unsigned unit, int level, const char* format, ...)
{
    if (!TraceLevelShown(level))
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    plat::Trace("VORN%u: %s", unit, text);
}

} // namespace drv
