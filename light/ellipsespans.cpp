#include "light/ellipsespans.h"

#include <algorithm>
#include <cmath>

namespace light {

CEllipseSpans::CEllipseSpans(int width, int height)
    : m_nWidth(std::max(width, 0)), m_nHeight(std::max(height, 0))
{
    const double a = m_nWidth / 2.0;
    const double b = m_nHeight / 2.0;
    m_anLeft.resize(m_nHeight, m_nWidth);
    for (int y = 0; y < m_nHeight; ++y) {
        double dy = (y + 0.5 - b) / b;
        double rest = 1.0 - dy * dy;
        if (rest < 0)
            continue;
        double half = a * std::sqrt(rest);
        // Pixel x is inside when |x + 0.5 - a| <= half.
        int left = static_cast<int>(std::ceil(a - half - 0.5 - 1e-9));
        left = std::max(left, 0);
        if (left <= m_nWidth - 1 - left)
            m_anLeft[y] = left;
    }
}

int CEllipseSpans::Left(int y) const
{
    return (y < 0 || y >= m_nHeight) ? m_nWidth : m_anLeft[y];
}

std::vector<CEllipseSpans::Run> CEllipseSpans::Row(int y) const
{
    std::vector<Run> runs;
    const int l = Left(y);
    if (l >= m_nWidth)
        return runs;
    const int r = m_nWidth - 1 - l;
    // A pixel is rim when it ends the row or when the row above or below does
    // not cover it. Rows are symmetric about the vertical centre line, so the
    // narrower neighbour (the larger left) decides; an empty neighbour
    // (left = width) makes the whole row rim.
    const int fillL = std::max(l + 1, std::max(Left(y - 1), Left(y + 1)));
    const int fillR = m_nWidth - 1 - fillL;
    if (fillL > fillR) {
        runs.push_back({l, r - l + 1, true});
    } else {
        runs.push_back({l, fillL - l, true});
        runs.push_back({fillL, fillR - fillL + 1, false});
        runs.push_back({fillR + 1, r - fillR, true});
    }
    return runs;
}

} // namespace light
