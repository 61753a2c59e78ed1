#include "status/statusword.h"

#include "cardlib/amcc.h"
#include "cardlib/cardstatus.h"
#include "cardlib/maindlg.h"
#include "control/controlbits.h"

#include <atomic>
#include <mutex>

namespace status {

namespace {

constexpr uint32_t Request(int mailbox, uint32_t page)
{
    return CW1_STATUS_REQ | (static_cast<uint32_t>(mailbox - 1) << 26) | (page << 28);
}

constexpr StatusWordEntry kEntries[kStatusWordCount] = {
    {Request(1, 0), 1, 0, 28},   // IncomingMailbox1,0
    {Request(2, 0), 2, 0, 28},   // IncomingMailbox2,0
    {Request(2, 1), 2, 1, 28},   // IncomingMailbox2,1
    {Request(2, 2), 2, 2, 28},   // IncomingMailbox2,2
    {Request(2, 3), 2, 3, 28},   // IncomingMailbox2,3
    {Request(3, 0), 3, 0, 28},   // IncomingMailbox3,0
    {Request(3, 1), 3, 1, 28},   // IncomingMailbox3,1
    {Request(3, 2), 3, 2, 28},   // IncomingMailbox3,2
    {Request(3, 3), 3, 3, 28},   // IncomingMailbox3,3
    {Request(3, 4), 3, 4, 28},   // IncomingMailbox3,4
    {Request(3, 5), 3, 5, 28},   // IncomingMailbox3,5
    {Request(4, 0), 4, 0, 20},   // IncomingMailbox4,0: page in bits 20-23
};

static_assert(kStatusWordCount == kCardStatusWords);
static_assert(Request(2, 1) == 0x16000000);
static_assert(Request(3, 5) == 0x5A000000);
static_assert(Request(4, 0) == 0x0E000000);

// One exchange: no other reader's request may fall between our request
// and the read of its answer. A failed read gives an answer of 0.
uint32_t Exchange(const StatusWordEntry& entry, bool* answered)
{
    uint32_t answer = 0;
    {
        std::lock_guard<std::mutex> lock(g_statusExchangeLock);
        WriteMailBox(1, entry.request);
        if (ReadMailBox(entry.mailbox, &answer) != 0)
            answer = 0;
    }
    *answered = ((answer >> entry.pageShift) & 0xF) == entry.page;
    return answer;
}

} // namespace

const StatusWordEntry& StatusWordAt(int index)
{
    if (index < 0 || index >= kStatusWordCount)
        index = 0;
    return kEntries[index];
}

uint32_t ReadStatusWord(int index)
{
    if (index < 0 || index >= kStatusWordCount)
        return 0;
    const StatusWordEntry& entry = kEntries[index];
    const uint32_t previous = LoadCardStatus(index);
    bool answered = false;
    const uint32_t answer = Exchange(entry, &answered);
    return answered ? answer : previous;
}

uint32_t RequestStatusWord(int mailbox, uint32_t page, bool* answered)
{
    *answered = false;
    if (mailbox < 1 || mailbox > 4 || page > 15)
        return 0;
    const StatusWordEntry entry{Request(mailbox, page), mailbox, page, mailbox == 4 ? 20 : 28};
    return Exchange(entry, answered);
}

} // namespace status

