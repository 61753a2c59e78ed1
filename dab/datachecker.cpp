#include "dab/datachecker.h"

#include <algorithm>

namespace dab {

CDataChecker::CDataChecker(CheckReport& report) : m_report(report)
{
    m_head.reserve(kDetectBytes);
}

CDataChecker::~CDataChecker() = default;

void CDataChecker::Decide()
{
    m_bDecided = true;
    const uint32_t base = DetectCountingWords(m_head.data(), m_head.size());
    if (base != 0) {
        m_report.kind = DataKind::CountingWords;
        m_counter = std::make_unique<CCountingWordChecker>(m_report.counting, base, m_report.dataOffset);
    } else {
        m_etiChecker = std::make_unique<CEtiChecker>(m_report.eti);
        m_scanner = std::make_unique<CEtiScanner>(*m_etiChecker, m_report.dataOffset);
    }
    Pass(m_head.data(), m_head.size(), nullptr);
    m_head.clear();
    m_head.shrink_to_fit();
}

void CDataChecker::Pass(const uint8_t* data, size_t length, const CFrameNotes* notes)
{
    if (m_counter)
        m_counter->Feed(data, length);
    else
        m_scanner->Feed(data, length, notes);
}

void CDataChecker::Feed(const uint8_t* data, size_t length, const CFrameNotes* notes)
{
    m_report.dataBytes += length;
    if (m_bDecided) {
        Pass(data, length, notes);
        return;
    }
    const size_t take = std::min(length, kDetectBytes - m_head.size());
    m_head.insert(m_head.end(), data, data + take);
    if (m_head.size() < kDetectBytes)
        return;
    Decide();
    if (take < length)
        Pass(data + take, length - take, notes);
}

void CDataChecker::Finish()
{
    if (!m_bDecided) {
        if (m_head.empty()) {
            m_report.kind = DataKind::Empty;
            return;
        }
        Decide();
    }
    if (m_counter) {
        m_counter->Finish();
        return;
    }
    m_scanner->Finish();
    m_etiChecker->Finish(*m_scanner);
    m_report.kind = m_report.eti.found ? DataKind::Eti : DataKind::Unknown;
}

} // namespace dab
