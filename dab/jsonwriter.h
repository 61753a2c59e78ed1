#pragma once
// Writes one JSON value, indented by two spaces a level (or compact: all on
// one line, for JSON Lines), with the commas and the escapes of strings
// (control characters and bytes that are not ASCII as \u00XX, so the text
// is plain ASCII whatever a label holds). The value ends in a newline.
#include <cstdint>
#include <string>
#include <vector>

namespace dab {

class CJsonWriter {
public:
    explicit CJsonWriter(bool compact = false) : m_bCompact(compact) {}

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The key of the next value in an object.
    CJsonWriter& Key(const std::string& key);
    void String(const std::string& value);
    void Number(uint64_t value);
    void Number(double value, int decimals);
    void Bool(bool value);
    void Null();

    const std::string& Text() const { return m_text; }

private:
    void BeforeValue();
    void Open(char bracket);
    void Close(char bracket);
    void Newline();

    std::string m_text;
    std::vector<bool> m_first;   // per open level: no member written yet
    bool m_bAfterKey = false;
    bool m_bCompact = false;
};

std::string JsonQuote(const std::string& text);

} // namespace dab
