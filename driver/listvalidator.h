#pragma once
// Checks a whole register list before any item of it reaches the card. The
// driver runs only lists it can run safely; anything else is refused with
// EINVAL (22) and the card is not touched:
// - an unknown command, or the stop item anywhere but alone in the
//   single-item request;
// - a variable (arithmetic or skip operand, destination) that does not name
//   a declaration of the list;
// - an arithmetic operation other than AND, OR and move, or a move form other
//   than 0, 0x4000, 0x2000, 0x1000; a 0x4000 form without an item before it,
//   a 0x2000 form not followed by an item whose value word is data (a write,
//   read, declaration, signal or mark), a 0x1000 form not followed by a trace
//   item (these forms change the next item at run time, so they must not be
//   able to change what was checked here);
// - a skip test other than 0 and 8, a skip count of 0 (it would never end), a
//   skip target beyond the end of the list or inside a trace text;
// - a trace text that runs past the end of the list;
// - a signal of a handle that is not an event;
// - a register offset (commands 3, 6) outside port range 0, or an absolute
//   address (commands 9, 12) outside the card's port ranges: each 32-bit
//   access lies wholly inside one range, at an address aligned to 4 bytes;
// - an interrupt service list without the mark 0x0001000B that starts its
//   routine, or with its marks 0x0001000A / 0x0001000C on the wrong side of it.
#include "driver/backend.h"
#include "driver/listwords.h"
#include "driver/requests.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace drv {

enum class ListKind { Request, InterruptService, SingleItem };

class CListValidator {
public:
    CListValidator(const CardConfiguration& configuration, ListKind kind);

    // True when the list may run; otherwise Reason() says which item is wrong.
    bool Validate(const ControlItem* items, size_t count);
    const std::string& Reason() const { return m_reason; }

private:
    bool MarkTexts(const ControlItem* items, size_t count);
    bool CheckItem(const ControlItem* items, size_t count, size_t index);
    bool CheckArithmetic(const ControlItem* items, size_t count, size_t index);
    bool CheckSkip(const ControlItem* items, size_t count, size_t index);
    bool CheckInterruptSections(const ControlItem* items, size_t count);
    bool IsDeclaration(const ControlItem* items, size_t count, uint32_t index) const;
    bool IsCommandItem(size_t index) const { return ((m_textBits[index / 64] >> (index % 64)) & 1) == 0; }
    bool RegisterOffsetValid(uint32_t offset) const;
    bool AbsoluteAddressValid(uint32_t address) const;
    bool Fail(size_t index, const char* what);

    CardConfiguration m_config;
    ListKind m_kind;
    // Bit i: item i is part of a trace text. Only the words that the list's
    // items reach are cleared and read, so that a request allocates nothing
    // and clears nothing beyond its own length.
    std::array<uint64_t, (kMaxListItems + 63) / 64> m_textBits;
    std::string m_reason;
};

} // namespace drv
