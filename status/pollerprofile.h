#pragma once
// Where the programs' status pollers differ: data, not copies.
#include "platform/thread.h"

namespace status {

struct PollerProfile {
    // The "Half" LEDs (1064, 1081) show red instead of green when set.
    bool halfLedRed = false;
    // Two-task loop: status words read by the stream B task (0 to n-1).
    int streamBWordCount = 12;
    // Two-task loop: each task checks g_bPollStop before each read and ends
    // at once, without any display update, when it is set.
    bool stopCheckBeforeRead = false;
    // Two-task loop: priority of the loop thread (the tasks run at normal).
    plat::ThreadPriority loopPriority = plat::ThreadPriority::Lowest;
};

// VORNRecord and VORNReplay (CStatusPoller).
constexpr PollerProfile kRecordPollerProfile{false, 12, false, plat::ThreadPriority::Lowest};
// VORNInterrupt (CPollLoop).
constexpr PollerProfile kInterruptPollerProfile{false, 12, true, plat::ThreadPriority::Lowest};
// VORNCommand (CPollLoop).
constexpr PollerProfile kCommandPollerProfile{true, 10, false, plat::ThreadPriority::Normal};

} // namespace status
