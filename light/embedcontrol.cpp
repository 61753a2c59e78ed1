#include "light/embedcontrol.h"

#include "light/lightmodule.h"
#include "light/propexchange.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>

namespace light {

namespace {
// A new control's extent: 100 x 50 pixels at 96 dots per inch, in 0.01 mm.
constexpr int32_t kDefaultExtentX = (100 * 2540 + 48) / 96;
constexpr int32_t kDefaultExtentY = (50 * 2540 + 48) / 96;
} // namespace

CEmbedControl::CEmbedControl(QWidget* parent)
    : QWidget(parent), m_cxExtent(kDefaultExtentX), m_cyExtent(kDefaultExtentY)
{
    CLightModule::Lock();
}

CEmbedControl::~CEmbedControl()
{
    CLightModule::Unlock();
}

void CEmbedControl::DoPropExchange(CPropExchange* px)
{
    if (px->GetMode() != CPropExchange::Mode::Reset) {
        px->ExchangeWord(&m_cxExtent);
        px->ExchangeWord(&m_cyExtent);
    }
    // The stored mask names the stock properties that follow in the stream.
    // There are none here, so a loaded mask is read and dropped, and saving
    // writes this control's own (empty) mask.
    uint32_t mask = m_dwStockPropMask;
    px->ExchangeWord(&mask);
}

void CEmbedControl::OnResetState()
{
    CPropExchange px = CPropExchange::ForReset();
    DoPropExchange(&px);
}

bool CEmbedControl::ExchangeVersion(CPropExchange* px, uint32_t version)
{
    uint32_t word = version;
    if (!px->ExchangeWord(&word))
        return false;
    m_dwVersionLoaded = px->IsLoading() ? word : version;
    return true;
}

void CEmbedControl::InvalidateControl()
{
    if (QThread::currentThread() == thread())
        update();
    else
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

QColor CEmbedControl::AmbientBackColor() const
{
    const QWidget* container = parentWidget();
    QColor colour = container ? container->palette().color(container->backgroundRole())
                              : palette().color(QPalette::Window);
    return QColor(colour.rgb());  // plain opaque RGB
}

void CEmbedControl::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    OnDraw(&painter, rect(), event->rect());
}

} // namespace light
