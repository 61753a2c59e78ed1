#pragma once
// Builds register lists item by item for the driver's tests, in the encoding
// the card access library uses; each Add... returns the index of its item.
#include "driver/requests.h"
#include "platform/event.h"

#include <cstdint>
#include <string>
#include <vector>

namespace drvtest {

class CListBuilder {
public:
    size_t Declare(uint32_t initial, uint32_t address = drv::kDeclareAddress);
    size_t Read(uint32_t offset);
    size_t Write(uint32_t offset, uint32_t data);
    size_t ReadAbsolute(uint32_t address);
    size_t WriteAbsolute(uint32_t address, uint32_t data);
    size_t And(uint32_t destination, uint32_t a, uint32_t b);
    size_t Or(uint32_t destination, uint32_t a, uint32_t b);
    size_t Move(uint32_t destination, uint32_t a, uint32_t form = 0);
    size_t Skip(uint32_t test, uint32_t count, uint32_t a, uint32_t b);
    // A trace item and its text items; length 0 takes the text's size plus its NUL.
    size_t Trace(uint32_t argument, uint32_t level, const std::string& text, uint32_t length = 0);
    size_t Signal(plat::EventHandle event);
    size_t Mark(uint32_t command);
    size_t Raw(uint32_t command, uint32_t address, uint32_t value);

    std::vector<drv::ControlItem>& Items() { return m_items; }
    size_t Size() const { return m_items.size(); }

private:
    std::vector<drv::ControlItem> m_items;
};

// The 74-item interrupt service list of the card access library, with the
// five interrupt events (DMA error, FIFO read done, FIFO write done, mailbox
// in, mailbox out) stored into its signal items.
std::vector<drv::ControlItem> BuildInterruptServiceList(const plat::EventHandle events[5]);

} // namespace drvtest
