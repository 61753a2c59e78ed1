#include "driver/listinterpreter.h"

#include "driver/listwords.h"
#include "driver/tracetext.h"

namespace drv {

CListInterpreter::CListInterpreter(ControlItem* items, size_t count, uint32_t registerBase)
    : m_items(items), m_count(count), m_registerBase(registerBase)
{
}

ListRunResult CListInterpreter::Run(size_t begin, IListHost& host) const
{
    size_t i = begin;
    while (i < m_count) {
        ControlItem& item = m_items[i];
        const uint32_t command = LoadWord(item.command);
        switch (command) {
        case kCmdRead:
            StoreWord(item.value, host.ReadPort(m_registerBase + LoadWord(item.address)));
            ++i;
            break;
        case kCmdWrite:
            host.WritePort(m_registerBase + LoadWord(item.address), LoadWord(item.value));
            ++i;
            break;
        case kCmdReadAbsolute:
            StoreWord(item.value, host.ReadPort(LoadWord(item.address)));
            ++i;
            break;
        case kCmdWriteAbsolute:
            host.WritePort(LoadWord(item.address), LoadWord(item.value));
            ++i;
            break;
        case kCmdDeclare:
            // The initial value already stands in the value word.
            ++i;
            break;
        case kCmdArithmetic:
            Arithmetic(i);
            ++i;
            break;
        case kCmdSkip:
            i = SkipTestHolds(i) ? i + 1 : i + LowHalf(LoadWord(item.address));
            break;
        case kCmdTrace:
            TraceItem(i, host);
            i += 1 + TextItemCount(LowHalf(LoadWord(item.value)));
            break;
        case kCmdSignalEvent:
            host.SignalEvent(LoadWord(item.address));
            ++i;
            break;
        default:
            // The validator lets no command but the section marks through to
            // here; never run past another.
            if (!IsMarkCommand(command) || host.OnMark(command) == MarkAction::Stop)
                return {i, command};
            ++i;
            break;
        }
    }
    return {m_count, 0};
}

void CListInterpreter::Arithmetic(size_t index) const
{
    ControlItem& item = m_items[index];
    const uint32_t address = LoadWord(item.address);
    const uint32_t value = LoadWord(item.value);
    const uint32_t operation = HighHalf(address);
    const uint32_t destination = LowHalf(address);
    const uint32_t a = HighHalf(value);
    const uint32_t b = LowHalf(value);

    switch (operation) {
    case kOpAnd:
        StoreWord(Variable(destination), LoadWord(Variable(a)) & LoadWord(Variable(b)));
        break;
    case kOpOr:
        StoreWord(Variable(destination), LoadWord(Variable(a)) | LoadWord(Variable(b)));
        break;
    case kOpMove:
        if (b == kFormFromRead)
            StoreWord(Variable(a), LoadWord(m_items[index - 1].value));
        else if (b == kFormToWrite)
            StoreWord(m_items[index + 1].value, LoadWord(Variable(a)));
        else if (b == kFormToTraceArg)
            StoreWord(m_items[index + 1].address, LoadWord(Variable(a)));
        StoreWord(Variable(destination), LoadWord(Variable(a)));
        break;
    default:
        break;
    }
}

bool CListInterpreter::SkipTestHolds(size_t index) const
{
    ControlItem& item = m_items[index];
    const uint32_t test = HighHalf(LoadWord(item.address));
    const uint32_t value = LoadWord(item.value);
    const uint32_t a = LoadWord(Variable(HighHalf(value)));
    const uint32_t b = LoadWord(Variable(LowHalf(value)));
    if (test == kSkipEqual)
        return a == b;
    return (a & b) != 0;   // kSkipAnyBits
}

void CListInterpreter::TraceItem(size_t index, IListHost& host) const
{
    ControlItem& item = m_items[index];
    const uint32_t level = HighHalf(LoadWord(item.value));
    if (!host.TraceShown(level))
        return;
    const std::string text = ReadTraceText(m_items, index);
    // A list without a text (zero-filled text items) has nothing to say.
    if (text.empty())
        return;
    host.TraceLine(level, FormatTraceLine(text, LoadWord(item.address)));
}

} // namespace drv
