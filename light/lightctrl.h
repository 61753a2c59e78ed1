#pragma once
// CLightCtrl: the LED. It draws an ellipse inscribed in its rectangle over
// the container's background, red for State 0, green for 1 and white for 2
// and every other value. State is one 16-bit word that any thread may write;
// the redraw always runs on the widget's own thread.
#include "light/embedcontrol.h"

#include <atomic>
#include <cstdint>

namespace light {

class CLightCtrl : public CEmbedControl {
    Q_OBJECT
public:
    explicit CLightCtrl(QWidget* parent = nullptr);
    ~CLightCtrl() override;

    // State, dispatch id 1.
    int16_t GetState() const { return m_state.load(std::memory_order_acquire); }
    // Stores the value as it is (no range check, no comparison with the old
    // value), asks for a full redraw and marks the control modified.
    void SetState(int16_t state);

    // AboutBox, dispatch id -552: dialog 1, modal.
    void AboutBox();
    // The "Properties" verb: the control's property pages, modal.
    void OnProperties();

    // Version, then the framework's items. State is never exchanged.
    void DoPropExchange(CPropExchange* px) override;

    // The fill colour for a State value.
    static QColor FillColor(int16_t state);

protected:
    void OnDraw(QPainter* painter, const QRect& bounds, const QRect& invalid) override;

private:
    std::atomic<int16_t> m_state{0};
};

} // namespace light
