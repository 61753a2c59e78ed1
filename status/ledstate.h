#pragma once
// The State values the programs give an LED of the Stream Status dialog; a
// light control draws any other value white.
#include <cstdint>

namespace status {

enum LedState : int16_t { LedRed = 0, LedGreen = 1, LedOff = 2 };

} // namespace status
