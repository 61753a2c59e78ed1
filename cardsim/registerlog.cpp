#include "cardsim/registerlog.h"

#include "cardsim/simcard.h"
#include "platform/trace.h"

#include <cerrno>
#include <cstring>

namespace cardsim {

CRegisterLog::CRegisterLog(const std::string& path) : m_entries(kCapacity) {
    if (path.empty())
        return;
    m_file = std::fopen(path.c_str(), "a");
    if (!m_file)
        plat::Trace("cardsim: cannot open register log %s: %s", path.c_str(), std::strerror(errno));
}

CRegisterLog::~CRegisterLog() {
    if (m_file)
        std::fclose(m_file);
}

void CRegisterLog::Append(uint32_t offset, uint32_t value) {
    m_entries[m_next] = {offset, value};
    m_next = (m_next + 1) % kCapacity;
    if (m_count < kCapacity)
        ++m_count;
    if (m_file) {
        std::fprintf(m_file, "W %02X %08X\n", unsigned(offset), unsigned(value));
        std::fflush(m_file);
    }
}

void CRegisterLog::Clear() {
    m_next = 0;
    m_count = 0;
}

template <typename F>
void CRegisterLog::ForEach(F&& visit) const {
    size_t slot = (m_next + kCapacity - m_count) % kCapacity;
    for (size_t i = 0; i < m_count; ++i, slot = (slot + 1) % kCapacity)
        visit(m_entries[slot]);
}

std::vector<RegisterWrite> CRegisterLog::Entries() const {
    std::vector<RegisterWrite> out;
    out.reserve(m_count);
    ForEach([&](const Entry& e) { out.push_back({e.offset, e.value}); });
    return out;
}

std::vector<uint32_t> CRegisterLog::Values(uint32_t offset) const {
    std::vector<uint32_t> out;
    ForEach([&](const Entry& e) {
        if (e.offset == offset)
            out.push_back(e.value);
    });
    return out;
}

} // namespace cardsim
