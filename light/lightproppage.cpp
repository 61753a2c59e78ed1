#include "light/lightproppage.h"

#include "light/dialogunits.h"
#include "light/lightids.h"
#include "light/lightmodule.h"

#include <QLabel>

namespace light {

CLightPropPage::CLightPropPage(QWidget* parent) : QWidget(parent)
{
    CLightModule::Lock();
    setObjectName(QStringLiteral("CLightPropPage"));
    setWindowTitle(QString::fromUtf8(kIdsLightPropPageCaption));
    CDialogUnits du(font());

    auto* text = new QLabel(
        QStringLiteral("TODO: Place controls to manipulate properties of Light Control on this dialog."),
        this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(du.Rect(7, 25, 229, 16));

    setFixedSize(du.Size(250, 62));
}

CLightPropPage::~CLightPropPage()
{
    CLightModule::Unlock();
}

} // namespace light
