#pragma once
// The card's twelve status words and their request/answer exchange.
#include "cardlib/cardstatus.h"
#include <cstdint>

namespace status {

constexpr int kStatusWordCount = 12;

struct StatusWordEntry {
    uint32_t request;   // word written to outgoing mailbox 1
    int mailbox;        // incoming mailbox that carries the answer (1..4)
    uint32_t page;      // page the answer must carry
    int pageShift;      // 28 (bits 28-31), or 20 (bits 20-23) for mailbox 4
};

// Index 0 IncomingMailbox1,0; 1-4 IncomingMailbox2,0-3; 5-10
// IncomingMailbox3,0-5; 11 IncomingMailbox4,0.
const StatusWordEntry& StatusWordAt(int index);

// One exchange for entry index (0-11), under the status-exchange lock from
// the request write to the answer read. Returns the answer if it carries the
// requested page, otherwise the entry's current value in g_adwCardStatus (a
// failed read gives an answer of 0). The caller stores the result.
uint32_t ReadStatusWord(int index);

// One exchange for any status word (mailbox 1..4, page 0..15), as above;
// *answered tells whether the answer carries the page asked for. Returns
// the answer (0 when the read failed). For the words beyond the twelve
// (IncomingMailbox2,4 and 2,5: the outputs' idle bytes).
uint32_t RequestStatusWord(int mailbox, uint32_t page, bool* answered);

} // namespace status
