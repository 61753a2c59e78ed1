#pragma once
// The control's pictures, drawn here in the 16 colours of the standard
// palette: the toolbox bitmap (bitmap 1, 16 x 15) and the icon (icon 1,
// 32 x 32 and 16 x 16): a red lamp with a black rim and a white highlight.
#include <QIcon>
#include <QImage>

namespace light {

class CLightImages {
public:
    static QImage ToolboxBitmap();
    static QImage IconImage(int size);  // 32 or 16
    static QIcon Icon();
};

} // namespace light
