#pragma once
// Every host write to a controller register, in memory and, when a file is
// named, appended to it as one line "W <offset> <value>" (offset as two
// upper-case hex digits, value as eight), flushed per line.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace cardsim {

struct RegisterWrite;

class CRegisterLog {
public:
    explicit CRegisterLog(const std::string& path);
    ~CRegisterLog();
    CRegisterLog(const CRegisterLog&) = delete;
    CRegisterLog& operator=(const CRegisterLog&) = delete;

    void Append(uint32_t offset, uint32_t value);
    std::vector<RegisterWrite> Entries() const;
    std::vector<uint32_t> Values(uint32_t offset) const;
    void Clear() { m_entries.clear(); }

private:
    struct Entry {
        uint32_t offset;
        uint32_t value;
    };
    std::deque<Entry> m_entries;
    std::FILE* m_file = nullptr;
};

} // namespace cardsim
