#include "replay/tests/wiremodel.h"

#include <algorithm>

namespace replaytest {

CWireModel::CWireModel(std::vector<uint8_t> file, uint8_t fill)
    : m_file(std::move(file)), m_buffer(kBlock, fill)
{
}

CWireModel CWireModel::WithoutFile(uint8_t fill)
{
    CWireModel model({}, fill);
    model.m_bReadable = false;
    return model;
}

std::vector<uint8_t> CWireModel::Next(size_t count)
{
    std::vector<uint8_t> wire;
    wire.reserve(count * kBlock);
    for (size_t b = 0; b < count; ++b) {
        if (m_bReadable) {
            const size_t n = std::min(kBlock, m_file.size() - m_position);
            if (n == 0) {
                m_position = 0;
                ++m_beeps;
            } else {
                std::copy_n(m_file.begin() + static_cast<std::ptrdiff_t>(m_position), n, m_buffer.begin());
                m_position += n;
            }
        }
        wire.insert(wire.end(), m_buffer.begin(), m_buffer.end());
    }
    return wire;
}

} // namespace replaytest
