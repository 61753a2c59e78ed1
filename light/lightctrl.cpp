#include "light/lightctrl.h"

#include "light/ellipsespans.h"
#include "light/lightaboutdlg.h"
#include "light/lightids.h"
#include "light/lightpropsheet.h"
#include "light/propexchange.h"

#include <QPainter>

namespace light {

CLightCtrl::CLightCtrl(QWidget* parent) : CEmbedControl(parent)
{
    setObjectName(QStringLiteral("CLightCtrl"));
    // Every pixel is drawn by OnDraw, background included.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CLightCtrl::~CLightCtrl() = default;

void CLightCtrl::SetState(int16_t state)
{
    m_state.store(state, std::memory_order_release);
    InvalidateControl();
    SetModifiedFlag();
}

void CLightCtrl::AboutBox()
{
    CLightAboutDlg dlg(window());
    dlg.exec();
}

void CLightCtrl::OnProperties()
{
    CLightPropSheet sheet(window());
    sheet.exec();
}

void CLightCtrl::DoPropExchange(CPropExchange* px)
{
    ExchangeVersion(px, kLightPersistVersion);
    CEmbedControl::DoPropExchange(px);
}

QColor CLightCtrl::FillColor(int16_t state)
{
    switch (state) {
    case 0:
        return QColor(255, 0, 0);
    case 1:
        return QColor(0, 255, 0);
    default:  // 2, the unlit LED, and every other value
        return QColor(255, 255, 255);
    }
}

void CLightCtrl::OnDraw(QPainter* painter, const QRect& bounds, const QRect& /*invalid*/)
{
    if (!painter || !painter->isActive())
        return;
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(bounds, AmbientBackColor());

    // The ellipse pixel by pixel rather than through the painter's curve
    // approximation, whose one-pixel outline leaves gaps on the flat sides of
    // a small ellipse: a closed one-pixel black rim around the fill, touching
    // every edge, so a 20 x 10 control shows a 20 x 10 ellipse.
    const QColor rim(Qt::black);
    const QColor fill = FillColor(GetState());
    CEllipseSpans spans(bounds.width(), bounds.height());
    for (int y = 0; y < spans.Height(); ++y)
        for (const CEllipseSpans::Run& run : spans.Row(y))
            painter->fillRect(QRect(bounds.x() + run.x, bounds.y() + y, run.cx, 1),
                              run.rim ? rim : fill);
}

} // namespace light
