#include "light/lightproppageobject.h"

#include "light/lightproppage.h"

#include <QThread>

namespace light {

using embed::HRESULT;

CLightPropPageObject::CLightPropPageObject(QWidget* parent) : m_pPage(new CLightPropPage(parent))
{
}

CLightPropPageObject::~CLightPropPageObject() = default;

QWidget* CLightPropPageObject::Widget()
{
    return m_pPage.data();
}

HRESULT CLightPropPageObject::GetProperty(int32_t, embed::Variant* value)
{
    return value ? embed::DISP_E_MEMBERNOTFOUND : embed::E_POINTER;
}

HRESULT CLightPropPageObject::PutProperty(int32_t, const embed::Variant&)
{
    return embed::DISP_E_MEMBERNOTFOUND;
}

HRESULT CLightPropPageObject::Invoke(int32_t)
{
    return embed::DISP_E_MEMBERNOTFOUND;
}

HRESULT CLightPropPageObject::Load(const uint8_t*, uint32_t size)
{
    return size == 0 ? embed::S_OK : embed::E_NOTIMPL;
}

HRESULT CLightPropPageObject::Save(std::vector<uint8_t>*)
{
    return embed::E_NOTIMPL;
}

HRESULT CLightPropPageObject::ResetToDefaults()
{
    return embed::S_OK;
}

void CLightPropPageObject::Release()
{
    if (m_pPage) {
        if (QThread::currentThread() == m_pPage->thread())
            delete m_pPage.data();
        else
            m_pPage->deleteLater();
    }
    delete this;
}

} // namespace light
