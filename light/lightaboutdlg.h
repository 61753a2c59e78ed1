#pragma once
// Dialog 1, the control's About box: "About Light Control", the control's
// icon, its name and version, one line about it, and OK.
#include <QDialog>

class QPushButton;

namespace light {

class CLightAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CLightAboutDlg(QWidget* parent = nullptr);

    static constexpr int kIdOk = 1;

private:
    QPushButton* m_pOk;
};

} // namespace light
