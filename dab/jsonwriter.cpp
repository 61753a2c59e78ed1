#include "dab/jsonwriter.h"

#include <cstdio>

namespace dab {

std::string JsonQuote(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (b < 0x20 || b >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

void CJsonWriter::Newline()
{
    if (m_bCompact)
        return;
    m_text.push_back('\n');
    m_text.append(2 * m_first.size(), ' ');
}

void CJsonWriter::BeforeValue()
{
    if (m_bAfterKey) {
        m_bAfterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back())
            m_text.push_back(',');
        m_first.back() = false;
        Newline();
    }
}

void CJsonWriter::Open(char bracket)
{
    BeforeValue();
    m_text.push_back(bracket);
    m_first.push_back(true);
}

void CJsonWriter::Close(char bracket)
{
    const bool empty = m_first.back();
    m_first.pop_back();
    if (!empty)
        Newline();
    m_text.push_back(bracket);
    if (m_first.empty())
        m_text.push_back('\n');
}

void CJsonWriter::BeginObject() { Open('{'); }
void CJsonWriter::EndObject() { Close('}'); }
void CJsonWriter::BeginArray() { Open('['); }
void CJsonWriter::EndArray() { Close(']'); }

CJsonWriter& CJsonWriter::Key(const std::string& key)
{
    BeforeValue();
    m_text += JsonQuote(key);
    m_text += m_bCompact ? ":" : ": ";
    m_bAfterKey = true;
    return *this;
}

void CJsonWriter::String(const std::string& value)
{
    BeforeValue();
    m_text += JsonQuote(value);
}

void CJsonWriter::Number(uint64_t value)
{
    BeforeValue();
    m_text += std::to_string(value);
}

void CJsonWriter::Number(double value, int decimals)
{
    BeforeValue();
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    m_text += text;
}

void CJsonWriter::Bool(bool value)
{
    BeforeValue();
    m_text += value ? "true" : "false";
}

void CJsonWriter::Null()
{
    BeforeValue();
    m_text += "null";
}

} // namespace dab
