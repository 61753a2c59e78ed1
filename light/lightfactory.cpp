#include "light/lightfactory.h"

#include "light/lightctrlobject.h"
#include "light/lightids.h"
#include "light/lightproppageobject.h"

#include <QApplication>
#include <QWidget>
#include <QThread>
#include <strings.h>

namespace light {

using embed::HRESULT;

CLightFactory* CLightFactory::ForClassId(const char* clsid)
{
    if (!clsid)
        return nullptr;
    if (strcasecmp(clsid, kClsidLightCtrl) == 0)
        return new CLightFactory(Kind::LightCtrl);
    if (strcasecmp(clsid, kClsidLightPropPage) == 0)
        return new CLightFactory(Kind::LightPropPage);
    return nullptr;
}

HRESULT CLightFactory::CreateInstance(QWidget* parent, embed::IHostedControl** control)
{
    if (!control)
        return embed::E_POINTER;
    *control = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(app) || QThread::currentThread() != app->thread())
        return embed::E_FAIL;
    if (parent && parent->thread() != QThread::currentThread())
        return embed::E_INVALIDARG;
    if (m_kind == Kind::LightCtrl)
        *control = new CLightCtrlObject(parent);
    else
        *control = new CLightPropPageObject(parent);
    return embed::S_OK;
}

} // namespace light
