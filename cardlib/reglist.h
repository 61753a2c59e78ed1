#pragma once
// A small builder for register lists: items of three words (command,
// address, value) that the driver runs in one request. A variable is named
// by the index of its declaring item; after a list request the driver has
// left each variable's final value in its declaration's value word.
#include "driver/device.h"
#include "driver/requests.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace cardlib {

class CRegList {
public:
    // Each adder returns the index of the item it added (for a trace, the
    // index of the trace item; its text follows).
    int Declare(uint32_t initial, uint32_t address = drv::kDeclareAddress);
    int Read(uint32_t offset);
    int Write(uint32_t offset, uint32_t data);
    int ReadAbsolute(uint32_t address);
    int WriteAbsolute(uint32_t address, uint32_t data);
    // Arithmetic on variables.
    int And(int dest, int a, int b);
    int Or(int dest, int a, int b);
    int Move(int dest, int a);
    int MoveFromRead(int var);     // var = value word of the item before
    int MoveToWrite(int var);      // value word of the item after = var
    int MoveToTraceArg(int var);   // address word of the item after = var
    // Conditional skip: goes on with the next item when the test holds,
    // otherwise at this item's index plus count.
    int Skip(uint32_t test, int count, int a, int b);
    // A trace line of the given level and text length in bytes, followed by
    // the smallest number of whole items that hold the length. The text is
    // copied up to its NUL or the length; the rest is zero. A null text
    // leaves the text items zero (a trace without text).
    int Trace(uint32_t argument, uint32_t level, uint32_t length, const char* text);
    int Signal(uint32_t eventHandle);
    int Mark(uint32_t command);
    int Raw(uint32_t command, uint32_t address, uint32_t value);

    int Size() const { return static_cast<int>(m_items.size()); }
    drv::ControlItem& operator[](int index) { return m_items[static_cast<size_t>(index)]; }
    const drv::ControlItem& operator[](int index) const { return m_items[static_cast<size_t>(index)]; }
    std::vector<drv::ControlItem>& Items() { return m_items; }
    const std::vector<drv::ControlItem>& Items() const { return m_items; }
    // The value word of variable var's declaration.
    uint32_t Variable(int var) const { return (*this)[var].value; }

private:
    int Add(uint32_t command, uint32_t address, uint32_t value);
    std::vector<drv::ControlItem> m_items;
};

// A list prepared once in static storage: each call starts from the
// prepared words, stores its run-time values into `working` and sends it,
// holding `lock` so that two callers never share the storage.
struct CPreparedList {
    explicit CPreparedList(std::vector<drv::ControlItem> items) : prepared(std::move(items)) {}
    const std::vector<drv::ControlItem> prepared;
    std::vector<drv::ControlItem> working;
    std::mutex lock;
};

// Number of text items that hold a trace text of length bytes.
constexpr int TextItems(uint32_t length) { return static_cast<int>((length + 11) / 12); }

// Sends items with the list request (0x80002005) on device. False with the
// last error set when the driver refuses it.
bool SendList(drv::DeviceHandle device, std::vector<drv::ControlItem>& items);

} // namespace cardlib
