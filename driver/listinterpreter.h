#pragma once
// Runs the items of a register list that the validator has accepted.
// Variables are the value words of their declaring items; a read leaves its
// result in the value word of the read item; the forms 0x4000, 0x2000 and
// 0x1000 of the move reach into the item before or after. A skip whose test
// does not hold goes on at its own index plus its count.
#include "driver/listhost.h"
#include "driver/requests.h"

#include <cstddef>
#include <cstdint>

namespace drv {

struct ListRunResult {
    size_t stopIndex;     // index of the mark that stopped the run, or the item count
    uint32_t stopCommand; // that mark's command; 0 when the run reached the end
};

class CListInterpreter {
public:
    // registerBase: start of port range 0, to which commands 3 and 6 add their offset.
    CListInterpreter(ControlItem* items, size_t count, uint32_t registerBase);

    // Runs from item begin until the end of the list or a mark the host stops at.
    ListRunResult Run(size_t begin, IListHost& host) const;

private:
    void Arithmetic(size_t index) const;
    bool SkipTestHolds(size_t index) const;
    void TraceItem(size_t index, IListHost& host) const;
    uint32_t& Variable(uint32_t index) const { return m_items[index].value; }

    ControlItem* m_items;
    size_t m_count;
    uint32_t m_registerBase;
};

} // namespace drv
