#pragma once
// The card's twelve status words, written only by the status poller and
// read by the register dump and the About command. All 0 at program start;
// kept across Close and Open.
//   0      IncomingMailbox1,0
//   1-4    IncomingMailbox2,0 .. 2,3
//   5-10   IncomingMailbox3,0 .. 3,5
//   11     IncomingMailbox4,0
#include <cstdint>

constexpr int kCardStatusWords = 12;
extern uint32_t g_adwCardStatus[kCardStatusWords];
