#include "light/propexchange.h"

namespace light {

CPropExchange::CPropExchange(Mode mode, const uint8_t* data, uint32_t size,
                             std::vector<uint8_t>* out)
    : m_mode(mode), m_pData(data), m_dwSize(data ? size : 0), m_pOut(out)
{
}

CPropExchange CPropExchange::ForLoad(const uint8_t* data, uint32_t size)
{
    return CPropExchange(Mode::Load, data, size, nullptr);
}

CPropExchange CPropExchange::ForSave(std::vector<uint8_t>* out)
{
    return CPropExchange(Mode::Save, nullptr, 0, out);
}

CPropExchange CPropExchange::ForReset()
{
    return CPropExchange(Mode::Reset, nullptr, 0, nullptr);
}

bool CPropExchange::ExchangeWord(uint32_t* word)
{
    switch (m_mode) {
    case Mode::Load:
        if (m_bFailed || m_dwSize - m_dwPos < 4) {
            m_bFailed = true;
            return false;
        }
        *word = uint32_t(m_pData[m_dwPos]) | uint32_t(m_pData[m_dwPos + 1]) << 8 |
                uint32_t(m_pData[m_dwPos + 2]) << 16 | uint32_t(m_pData[m_dwPos + 3]) << 24;
        m_dwPos += 4;
        return true;
    case Mode::Save:
        if (!m_pOut) {
            m_bFailed = true;
            return false;
        }
        for (int shift = 0; shift < 32; shift += 8)
            m_pOut->push_back(static_cast<uint8_t>(*word >> shift));
        m_dwPos += 4;
        return true;
    case Mode::Reset:
        return true;
    }
    return false;
}

bool CPropExchange::ExchangeWord(int32_t* word)
{
    uint32_t u = static_cast<uint32_t>(*word);
    if (!ExchangeWord(&u))
        return false;
    *word = static_cast<int32_t>(u);
    return true;
}

} // namespace light
