#pragma once
// Texts of trace items: the bytes of the items after a trace item, ended by
// the first NUL or by the text length, and their "%X" placeholder.
#include "driver/requests.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace drv {

// The raw text of the trace item at traceIndex (its length is in the low half
// of the item's value word); the caller has made sure the text items exist.
std::string ReadTraceText(ControlItem* items, size_t traceIndex);

// The line that the driver shows for a text: the first "%X" replaced by the
// argument in upper-case hexadecimal, "%%" by "%", any other '%' kept as it
// is; a final line end dropped and other control characters shown as blanks,
// so that every trace item gives exactly one line.
std::string FormatTraceLine(const std::string& text, uint32_t argument);

} // namespace drv
