#pragma once
// CLightPropPage: the control's one property page, dialog 200 with the
// caption "General". The control has no property to edit on it, so the page
// binds nothing and its exchange has nothing to carry.
#include <QWidget>

namespace light {

class CLightPropPage : public QWidget {
    Q_OBJECT
public:
    explicit CLightPropPage(QWidget* parent = nullptr);
    ~CLightPropPage() override;

    // The page's closing step of the property exchange (OK or Apply).
    void Apply() {}
};

} // namespace light
