#include "cardlib/reglist.h"

#include <cstring>

namespace cardlib {

namespace {

constexpr uint32_t Pair(uint32_t high, uint32_t low)
{
    return (high << 16) | (low & 0xFFFF);
}

} // namespace

int CRegList::Add(uint32_t command, uint32_t address, uint32_t value)
{
    m_items.push_back({command, address, value});
    return Size() - 1;
}

int CRegList::Declare(uint32_t initial, uint32_t address)
{
    return Add(drv::kCmdDeclare, address, initial);
}

int CRegList::Read(uint32_t offset) { return Add(drv::kCmdRead, offset, 0); }
int CRegList::Write(uint32_t offset, uint32_t data) { return Add(drv::kCmdWrite, offset, data); }
int CRegList::ReadAbsolute(uint32_t address) { return Add(drv::kCmdReadAbsolute, address, 0); }
int CRegList::WriteAbsolute(uint32_t address, uint32_t data)
{
    return Add(drv::kCmdWriteAbsolute, address, data);
}

int CRegList::And(int dest, int a, int b)
{
    return Add(drv::kCmdArithmetic, Pair(drv::kOpAnd, dest), Pair(a, b));
}

int CRegList::Or(int dest, int a, int b)
{
    return Add(drv::kCmdArithmetic, Pair(drv::kOpOr, dest), Pair(a, b));
}

int CRegList::Move(int dest, int a)
{
    return Add(drv::kCmdArithmetic, Pair(drv::kOpMove, dest), Pair(a, 0));
}

int CRegList::MoveFromRead(int var)
{
    return Add(drv::kCmdArithmetic, Pair(drv::kOpMove, var), Pair(var, drv::kFormFromRead));
}

int CRegList::MoveToWrite(int var)
{
    return Add(drv::kCmdArithmetic, Pair(drv::kOpMove, var), Pair(var, drv::kFormToWrite));
}

int CRegList::MoveToTraceArg(int var)
{
    return Add(drv::kCmdArithmetic, Pair(drv::kOpMove, var), Pair(var, drv::kFormToTraceArg));
}

int CRegList::Skip(uint32_t test, int count, int a, int b)
{
    return Add(drv::kCmdSkip, Pair(test, count), Pair(a, b));
}

int CRegList::Trace(uint32_t argument, uint32_t level, uint32_t length, const char* text)
{
    const int index = Add(drv::kCmdTrace, argument, Pair(level, length));
    const int textItems = TextItems(length);
    std::vector<uint8_t> bytes(static_cast<size_t>(textItems) * sizeof(drv::ControlItem), 0);
    if (text) {
        const size_t copied = strnlen(text, length);
        std::memcpy(bytes.data(), text, copied);
    }
    for (int i = 0; i < textItems; ++i) {
        drv::ControlItem item;
        std::memcpy(&item, bytes.data() + static_cast<size_t>(i) * sizeof(item), sizeof(item));
        m_items.push_back(item);
    }
    return index;
}

int CRegList::Signal(uint32_t eventHandle) { return Add(drv::kCmdSignalEvent, eventHandle, 0); }
int CRegList::Mark(uint32_t command) { return Add(command, 0, 0); }
int CRegList::Raw(uint32_t command, uint32_t address, uint32_t value)
{
    return Add(command, address, value);
}

bool SendList(drv::DeviceHandle device, std::vector<drv::ControlItem>& items)
{
    uint32_t returned = 0;
    return drv::DeviceIoControl(device, drv::kIoctlProcessList, nullptr, 0, items.data(),
                                static_cast<uint32_t>(items.size() * sizeof(drv::ControlItem)),
                                &returned);
}

} // namespace cardlib
