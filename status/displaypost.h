#pragma once
// Hands one stream pass's display to the user-interface thread: the LED
// states and texts to the Stream Status dialog, the choices to the Command
// dialog. Any thread; never waits.
#include "status/polltargets.h"
#include "status/streamdecode.h"

namespace status {

void PostStreamDisplay(const PollTargets& targets, StreamDisplay display);

// Toggles the heartbeat and shows "tick" (now true) or "tock" in the main
// dialog's field 1002.
void StepHeartbeat(bool& tick);

} // namespace status
