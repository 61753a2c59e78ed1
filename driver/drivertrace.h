#pragma once
// The driver's trace output: the trace lines of register lists and the
// driver's own diagnostics, one plat::Trace line each, prefixed with the unit
// ("VORN0: "). A line is shown when its level is at or below the level shown:
// VORN_TRACE_LEVEL (default 1), or what SetTraceLevel set last.
#include <cstdint>
#include <string>

namespace drv {

// Levels of the driver's own lines.
constexpr int kTraceAlways = 0;    // conditions an operator must see (masked line, bad VORN_CARD)
constexpr int kTraceRefusal = 2;   // why a request was refused

int ShownTraceLevel();
bool TraceLevelShown(int level);

// A list's trace item: "VORN0: [4] Enter ISR". The text is one line already.
void TraceListLine(unsigned unit, uint32_t level, const std::string& text);
// One of the driver's own lines: "VORN0: <text>".
void TraceDriverLine(unsigned unit, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace drv
