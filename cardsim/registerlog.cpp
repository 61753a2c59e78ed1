#include "cardsim/registerlog.h"

#include "cardsim/simcard.h"
#include "platform/trace.h"

#include <cerrno>
#include <cstring>

namespace cardsim {

namespace {
// Kept in memory; the oldest entries go first beyond this (a day of polling).
constexpr size_t kMaxEntries = size_t(1) << 22;
}

CRegisterLog::CRegisterLog(const std::string& path) {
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
    if (m_entries.size() >= kMaxEntries)
        m_entries.pop_front();
    m_entries.push_back({offset, value});
    if (m_file) {
        std::fprintf(m_file, "W %02X %08X\n", unsigned(offset), unsigned(value));
        std::fflush(m_file);
    }
}

std::vector<RegisterWrite> CRegisterLog::Entries() const {
    std::vector<RegisterWrite> out;
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        out.push_back({e.offset, e.value});
    return out;
}

std::vector<uint32_t> CRegisterLog::Values(uint32_t offset) const {
    std::vector<uint32_t> out;
    for (const Entry& e : m_entries)
        if (e.offset == offset)
            out.push_back(e.value);
    return out;
}

} // namespace cardsim
