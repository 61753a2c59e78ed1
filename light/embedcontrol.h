#pragma once
// The framework part of an embeddable control: the modified flag, the
// persisted extent and stock-property mask, the version exchange, the
// container's ambient background colour, and invalidation that is safe from
// any thread. A control derives from it and supplies its drawing and its own
// property exchange.
#include <QColor>
#include <QWidget>
#include <atomic>
#include <cstdint>

namespace light {

class CPropExchange;

class CEmbedControl : public QWidget {
    Q_OBJECT
public:
    explicit CEmbedControl(QWidget* parent = nullptr);
    ~CEmbedControl() override;

    bool IsModified() const { return m_bModified.load(std::memory_order_acquire); }
    void SetModifiedFlag(bool modified = true) { m_bModified.store(modified, std::memory_order_release); }

    // The control's persisted items. A control's DoPropExchange exchanges its
    // version first (ExchangeVersion), then calls this one for the framework's
    // items: the extent (two words, 0.01 mm) and the stock-property mask.
    virtual void DoPropExchange(CPropExchange* px);
    // Reset to defaults: runs DoPropExchange without a stream. The extent is
    // the container's business and keeps its value; the stock properties (and
    // with them the mask) go back to their defaults.
    virtual void OnResetState();

    // Load: records the version found in the stream. Save: always writes
    // version, whatever version was loaded. Reset: records version.
    bool ExchangeVersion(CPropExchange* px, uint32_t version);
    uint32_t LoadedVersion() const { return m_dwVersionLoaded; }

    // Extent in units of 0.01 mm.
    int32_t ExtentX() const { return m_cxExtent; }
    int32_t ExtentY() const { return m_cyExtent; }
    uint32_t StockPropMask() const { return m_dwStockPropMask; }

    // Asks for the whole control to be redrawn with its background erased.
    // From a thread other than the widget's the request is posted to the
    // widget's thread; painting never happens on the caller's thread.
    void InvalidateControl();

    // The container's background colour as plain RGB: the colour of the
    // parent's background role, or the control's own Window colour without
    // a parent.
    QColor AmbientBackColor() const;

protected:
    // bounds is the whole control; invalid is the part to repaint (unused by
    // controls that always draw everything).
    virtual void OnDraw(QPainter* painter, const QRect& bounds, const QRect& invalid) = 0;
    void paintEvent(QPaintEvent* event) override;

private:
    std::atomic<bool> m_bModified{false};
    uint32_t m_dwVersionLoaded = 0;
    int32_t m_cxExtent;
    int32_t m_cyExtent;
    uint32_t m_dwStockPropMask = 0;  // this framework offers no stock properties
};

} // namespace light
