#include "driver/tracetext.h"

#include "driver/listwords.h"

#include <cstdio>

namespace drv {

std::string ReadTraceText(ControlItem* items, size_t traceIndex)
{
    const uint32_t length = LowHalf(LoadWord(items[traceIndex].value));
    std::string text;   // most texts are empty (zero-filled) or short
    for (uint32_t n = 0; n < length; ++n) {
        ControlItem& item = items[traceIndex + 1 + n / sizeof(ControlItem)];
        const uint32_t byteInItem = n % sizeof(ControlItem);
        uint32_t& word = byteInItem < 4 ? item.command : byteInItem < 8 ? item.address : item.value;
        // Words are little-endian: byte 0 of a word is its low byte.
        const char c = static_cast<char>((LoadWord(word) >> (8 * (byteInItem % 4))) & 0xFFu);
        if (c == '\0')
            break;
        text.push_back(c);
    }
    return text;
}

std::string FormatTraceLine(const std::string& text, uint32_t argument)
{
    std::string line;
    line.reserve(text.size() + 8);
    bool argumentUsed = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size()) {
            if (text[i + 1] == 'X' && !argumentUsed) {
                char hex[12];
                std::snprintf(hex, sizeof(hex), "%X", argument);
                line += hex;
                argumentUsed = true;
                ++i;
                continue;
            }
            if (text[i + 1] == '%') {
                line.push_back('%');
                ++i;
                continue;
            }
        }
        line.push_back(c);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return line;
}

} // namespace drv
