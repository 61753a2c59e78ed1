#include "light/lightaboutdlg.h"

#include "light/dialogunits.h"
#include "light/lightimages.h"

#include <QLabel>
#include <QPushButton>

namespace light {

CLightAboutDlg::CLightAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("LightAboutBox"));
    setWindowTitle(QStringLiteral("About Light Control"));
    setModal(true);
    CDialogUnits du(font());

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon1"));
    icon->setPixmap(QPixmap::fromImage(CLightImages::IconImage(32)));
    icon->setGeometry(du.X(10), du.Y(10), 32, 32);

    auto* name = new QLabel(QStringLiteral("Light Control, Version 1.0"), this);
    name->setGeometry(du.Rect(40, 10, 170, 8));

    auto* note = new QLabel(QStringLiteral("An indicator lamp for dialog forms."), this);
    note->setGeometry(du.Rect(40, 25, 170, 8));

    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setObjectName(QStringLiteral("IDOK"));
    m_pOk->setGeometry(du.Rect(221, 7, 32, 16));
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(du.Size(260, 55));
}

} // namespace light
