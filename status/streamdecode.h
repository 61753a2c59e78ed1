#pragma once
// What one stream pass of a poll shows, computed from the status words
// without touching any widget: LED states, texts and Command-dialog choices
// to select, in the order they are applied. Items a pass leaves as they are
// (stream A's "G704" LED and frame-code choice under automatic framing, a
// frame code that matches no button) are simply absent.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "status/ledstate.h"
#include "status/pollerprofile.h"

namespace status {

struct StreamDisplay {
    std::vector<std::pair<int, LedState>> leds;      // Stream Status LED id, state
    std::vector<std::pair<int, std::string>> texts;  // Stream Status text id, text
    std::vector<int> choices;                        // Command-dialog buttons to select
};

// words: the twelve status words (g_adwCardStatus order).
StreamDisplay DecodeStreamA(const uint32_t* words, const PollerProfile& profile);
StreamDisplay DecodeStreamB(const uint32_t* words, const PollerProfile& profile);

// The framing-type text from G.704 alignment, STI and DAB framing bits.
const char* FramingTypeText(bool g704Alignment, bool sti, bool dabFraming);
// "Remaining": word AND 0x3FFFF in lower-case hexadecimal.
std::string RemainingText(uint32_t word);

} // namespace status
