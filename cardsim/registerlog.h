#pragma once
// Every host write to a controller register: the latest kCapacity in memory
// (a ring: the oldest go first, so a long recording or a day of polling
// keeps the memory it started with), and, when a file is named, every one
// appended to it as one line "W <offset> <value>" (offset as two upper-case
// hex digits, value as eight), flushed per line, for runs longer than the
// ring holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cardsim {

struct RegisterWrite;

class CRegisterLog {
public:
    // 65536 writes: some 16000 DMA blocks of a recording (1 GiB of data),
    // far more than any test looks back on.
    static constexpr size_t kCapacity = size_t(1) << 16;

    explicit CRegisterLog(const std::string& path);
    ~CRegisterLog();
    CRegisterLog(const CRegisterLog&) = delete;
    CRegisterLog& operator=(const CRegisterLog&) = delete;

    void Append(uint32_t offset, uint32_t value);
    // The writes in memory, oldest first.
    std::vector<RegisterWrite> Entries() const;
    std::vector<uint32_t> Values(uint32_t offset) const;
    void Clear();

private:
    struct Entry {
        uint32_t offset;
        uint32_t value;
    };
    template <typename F>
    void ForEach(F&& visit) const;

    std::vector<Entry> m_entries;   // kCapacity slots, allocated once
    size_t m_next = 0;              // slot of the next write
    size_t m_count = 0;             // writes held, up to kCapacity
    std::FILE* m_file = nullptr;
};

} // namespace cardsim
