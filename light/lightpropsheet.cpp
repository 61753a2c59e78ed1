#include "light/lightpropsheet.h"

#include "light/lightids.h"
#include "light/lightproppage.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace light {

CLightPropSheet::CLightPropSheet(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LightPropSheet"));
    setWindowTitle(QStringLiteral("%1 Properties").arg(QString::fromUtf8(kIdsLightCtrl)));
    setModal(true);

    auto* tabs = new QTabWidget(this);
    m_pPage = new CLightPropPage;
    tabs->addTab(m_pPage, m_pPage->windowTitle());

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    // Nothing on the page can change, so there is never anything to apply.
    buttons->button(QDialogButtonBox::Apply)->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        m_pPage->Apply();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace light
