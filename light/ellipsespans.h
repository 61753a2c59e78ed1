#pragma once
// The pixels of an ellipse inscribed in a w x h rectangle, row by row: a
// pixel belongs to the ellipse when its centre lies inside it; the rim is
// the one-pixel boundary of that set (a pixel of the ellipse with a
// neighbour above, below, left or right outside it), so the rim is closed
// and touches all four edges of the rectangle.
#include <vector>

namespace light {

class CEllipseSpans {
public:
    struct Run {
        int x;
        int cx;
        bool rim;  // true: rim pixel run, false: interior run
    };

    CEllipseSpans(int width, int height);

    int Height() const { return m_nHeight; }
    // The runs of row y, left to right, covering exactly the ellipse's pixels
    // of that row (none when the row misses it).
    std::vector<Run> Row(int y) const;

private:
    // Leftmost pixel of row y inside the ellipse; the row spans [l, width-1-l].
    // width when the row is empty.
    int Left(int y) const;

    int m_nWidth;
    int m_nHeight;
    std::vector<int> m_anLeft;
};

} // namespace light
