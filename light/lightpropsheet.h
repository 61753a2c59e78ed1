#pragma once
// The property frame that the "Properties" verb opens: the control's pages
// ("General") on tabs, with OK, Cancel and Apply.
#include <QDialog>

namespace light {

class CLightPropPage;

class CLightPropSheet : public QDialog {
    Q_OBJECT
public:
    explicit CLightPropSheet(QWidget* parent = nullptr);

    CLightPropPage* Page() const { return m_pPage; }

private:
    CLightPropPage* m_pPage;
};

} // namespace light
