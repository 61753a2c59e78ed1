#include "driver/listvalidator.h"

#include "driver/listwords.h"
#include "platform/event.h"

#include <algorithm>
#include <cstdio>

namespace drv {

namespace {

// A 32-bit access at the address lies inside [start, start + length) and is
// aligned to 4 bytes, as every 32-bit register of the card is.
bool InsideRange(uint64_t address, uint64_t start, uint64_t length)
{
    return length >= 4 && address >= start && address + 4 <= start + length
           && start + length <= 0x100000000ull && (address & 3) == 0;
}

} // namespace

CListValidator::CListValidator(const CardConfiguration& configuration, ListKind kind)
    : m_config(configuration), m_kind(kind)
{
}

bool CListValidator::Validate(const ControlItem* items, size_t count)
{
    m_reason.clear();
    if (count == 0 || count > kMaxListItems)
        return Fail(0, "list length");
    if (!MarkTexts(items, count))
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (IsCommandItem(i) && !CheckItem(items, count, i))
            return false;
    }
    if (m_kind == ListKind::InterruptService)
        return CheckInterruptSections(items, count);
    return true;
}

bool CListValidator::MarkTexts(const ControlItem* items, size_t count)
{
    std::fill_n(m_textBits.begin(), (count + 63) / 64, uint64_t(0));
    size_t i = 0;
    while (i < count) {
        if (items[i].command != kCmdTrace) {
            ++i;
            continue;
        }
        const size_t textItems = TextItemCount(LowHalf(items[i].value));
        if (textItems > count - 1 - i)
            return Fail(i, "trace text runs past the end of the list");
        for (size_t n = 1; n <= textItems; ++n)
            m_textBits[(i + n) / 64] |= uint64_t(1) << ((i + n) % 64);
        i += 1 + textItems;
    }
    return true;
}

bool CListValidator::CheckItem(const ControlItem* items, size_t count, size_t index)
{
    const ControlItem& item = items[index];
    switch (item.command) {
    case kCmdRead:
    case kCmdWrite:
        if (!RegisterOffsetValid(item.address))
            return Fail(index, "register offset outside port range 0 or not aligned to 4 bytes");
        return true;
    case kCmdReadAbsolute:
    case kCmdWriteAbsolute:
        if (!AbsoluteAddressValid(item.address))
            return Fail(index, "absolute address outside the card's port ranges or not aligned to 4 bytes");
        return true;
    case kCmdDeclare:
    case kCmdTrace:
        return true;
    case kCmdArithmetic:
        return CheckArithmetic(items, count, index);
    case kCmdSkip:
        return CheckSkip(items, count, index);
    case kCmdSignalEvent:
        if (!plat::IsEvent(item.address))
            return Fail(index, "signal of a handle that is not an event");
        return true;
    case kCmdStopInterrupts:
        if (m_kind != ListKind::SingleItem)
            return Fail(index, "stop item inside a list");
        return true;
    default:
        if (IsMarkCommand(item.command))
            return true;
        return Fail(index, "unknown command");
    }
}

bool CListValidator::CheckArithmetic(const ControlItem* items, size_t count, size_t index)
{
    const ControlItem& item = items[index];
    const uint32_t operation = HighHalf(item.address);
    const uint32_t destination = LowHalf(item.address);
    const uint32_t a = HighHalf(item.value);
    const uint32_t b = LowHalf(item.value);

    if (!IsDeclaration(items, count, destination) || !IsDeclaration(items, count, a))
        return Fail(index, "variable that is not a declaration");
    if (operation == kOpAnd || operation == kOpOr) {
        if (!IsDeclaration(items, count, b))
            return Fail(index, "variable that is not a declaration");
        return true;
    }
    if (operation != kOpMove)
        return Fail(index, "unknown arithmetic operation");

    switch (b) {
    case 0:
        return true;
    case kFormFromRead:
        if (index == 0)
            return Fail(index, "move from the item before the first item");
        return true;
    case kFormToWrite: {
        if (index + 1 >= count || !IsCommandItem(index + 1))
            return Fail(index, "move into the data of a missing item");
        const uint32_t next = items[index + 1].command;
        const bool dataWord = next == kCmdRead || next == kCmdWrite || next == kCmdReadAbsolute
                              || next == kCmdWriteAbsolute || next == kCmdDeclare
                              || next == kCmdSignalEvent || IsMarkCommand(next);
        if (!dataWord)
            return Fail(index, "move into a value word that is not data");
        return true;
    }
    case kFormToTraceArg:
        if (index + 1 >= count || !IsCommandItem(index + 1) || items[index + 1].command != kCmdTrace)
            return Fail(index, "trace argument move not followed by a trace item");
        return true;
    default:
        return Fail(index, "unknown move form");
    }
}

bool CListValidator::CheckSkip(const ControlItem* items, size_t count, size_t index)
{
    const ControlItem& item = items[index];
    const uint32_t test = HighHalf(item.address);
    const uint32_t skipCount = LowHalf(item.address);
    if (test != kSkipEqual && test != kSkipAnyBits)
        return Fail(index, "unknown skip test");
    if (skipCount == 0)
        return Fail(index, "skip count 0");
    const size_t target = index + skipCount;
    if (target > count)
        return Fail(index, "skip target beyond the end of the list");
    if (target < count && !IsCommandItem(target))
        return Fail(index, "skip target inside a trace text");
    if (!IsDeclaration(items, count, HighHalf(item.value)) || !IsDeclaration(items, count, LowHalf(item.value)))
        return Fail(index, "variable that is not a declaration");
    return true;
}

bool CListValidator::CheckInterruptSections(const ControlItem* items, size_t count)
{
    size_t isrStart = count, isrBody = count, dpcStart = count;
    for (size_t i = 0; i < count; ++i) {
        if (!IsCommandItem(i))
            continue;
        if (items[i].command == kCmdMarkIsrStart && isrStart == count)
            isrStart = i;
        else if (items[i].command == kCmdMarkIsrBody && isrBody == count)
            isrBody = i;
        else if (items[i].command == kCmdMarkDpcStart && dpcStart == count)
            dpcStart = i;
    }
    if (isrBody == count)
        return Fail(0, "interrupt service list without its routine mark 0x0001000B");
    if (isrStart != count && isrStart > isrBody)
        return Fail(isrStart, "installation mark 0x0001000A after the routine mark");
    if (dpcStart != count && dpcStart < isrBody)
        return Fail(dpcStart, "deferred part mark 0x0001000C before the routine mark");
    return true;
}

bool CListValidator::IsDeclaration(const ControlItem* items, size_t count, uint32_t index) const
{
    return index < count && IsCommandItem(index) && items[index].command == kCmdDeclare;
}

bool CListValidator::RegisterOffsetValid(uint32_t offset) const
{
    return InsideRange(static_cast<uint64_t>(m_config.portStart[0]) + offset,
                       m_config.portStart[0], m_config.portLength[0]);
}

bool CListValidator::AbsoluteAddressValid(uint32_t address) const
{
    for (int r = 0; r < 6; ++r) {
        if (InsideRange(address, m_config.portStart[r], m_config.portLength[r]))
            return true;
    }
    return false;
}

bool CListValidator::Fail(size_t index, const char* what)
{
    char text[160];
    std::snprintf(text, sizeof(text), "item %zu: %s", index, what);
    m_reason = text;
    return false;
}

} // namespace drv
