#include "light/lightctrlobject.h"

#include "light/lightctrl.h"
#include "light/lightids.h"
#include "light/propexchange.h"

#include <QThread>

namespace light {

using embed::HRESULT;

CLightCtrlObject::CLightCtrlObject(QWidget* parent) : m_pCtrl(new CLightCtrl(parent))
{
}

CLightCtrlObject::~CLightCtrlObject() = default;

QWidget* CLightCtrlObject::Widget()
{
    return m_pCtrl.data();
}

HRESULT CLightCtrlObject::GetProperty(int32_t dispid, embed::Variant* value)
{
    if (!value)
        return embed::E_POINTER;
    if (dispid != kDispIdState)
        return embed::DISP_E_MEMBERNOTFOUND;
    if (!m_pCtrl)
        return embed::E_FAIL;
    value->vt = embed::VT_I2;
    value->value = m_pCtrl->GetState();
    return embed::S_OK;
}

HRESULT CLightCtrlObject::PutProperty(int32_t dispid, const embed::Variant& value)
{
    if (dispid != kDispIdState)
        return embed::DISP_E_MEMBERNOTFOUND;
    // VT_I2 as the property's own type; VT_I4 is coerced by keeping its low
    // 16 bits, as a 16-bit store does.
    if (value.vt != embed::VT_I2 && value.vt != embed::VT_I4)
        return embed::DISP_E_TYPEMISMATCH;
    if (!m_pCtrl)
        return embed::E_FAIL;
    m_pCtrl->SetState(static_cast<int16_t>(static_cast<uint16_t>(value.value & 0xFFFF)));
    return embed::S_OK;
}

HRESULT CLightCtrlObject::Invoke(int32_t dispid)
{
    if (dispid != embed::DISPID_ABOUTBOX && dispid != embed::OLEIVERB_PROPERTIES)
        return embed::DISP_E_MEMBERNOTFOUND;
    // Both open a modal dialog, which only the widget's own thread may do.
    if (!m_pCtrl || QThread::currentThread() != m_pCtrl->thread())
        return embed::E_FAIL;
    if (dispid == embed::DISPID_ABOUTBOX)
        m_pCtrl->AboutBox();
    else
        m_pCtrl->OnProperties();
    return embed::S_OK;
}

HRESULT CLightCtrlObject::Load(const uint8_t* data, uint32_t size)
{
    if (!m_pCtrl)
        return embed::E_FAIL;
    if (size == 0) {
        // No persisted state: a new control.
        m_pCtrl->OnResetState();
        m_pCtrl->SetModifiedFlag(false);
        return embed::S_OK;
    }
    if (!data)
        return embed::E_POINTER;
    if (size < kStreamSize)
        return embed::E_INVALIDARG;
    CPropExchange px = CPropExchange::ForLoad(data, size);
    uint32_t header = ~kStreamHeader;
    px.ExchangeWord(&header);
    if (header != kStreamHeader)
        return embed::E_INVALIDARG;
    m_pCtrl->DoPropExchange(&px);
    if (px.Failed())
        return embed::E_INVALIDARG;
    m_pCtrl->SetModifiedFlag(false);
    return embed::S_OK;
}

HRESULT CLightCtrlObject::Save(std::vector<uint8_t>* data)
{
    if (!data)
        return embed::E_POINTER;
    if (!m_pCtrl)
        return embed::E_FAIL;
    data->clear();
    CPropExchange px = CPropExchange::ForSave(data);
    uint32_t header = kStreamHeader;
    px.ExchangeWord(&header);
    m_pCtrl->DoPropExchange(&px);
    return px.Failed() ? embed::E_FAIL : embed::S_OK;
}

HRESULT CLightCtrlObject::ResetToDefaults()
{
    if (!m_pCtrl)
        return embed::E_FAIL;
    m_pCtrl->OnResetState();
    return embed::S_OK;
}

bool CLightCtrlObject::IsModified() const
{
    return m_pCtrl && m_pCtrl->IsModified();
}

void CLightCtrlObject::Release()
{
    if (m_pCtrl) {
        if (QThread::currentThread() == m_pCtrl->thread())
            delete m_pCtrl.data();
        else
            m_pCtrl->deleteLater();
    }
    delete this;
}

} // namespace light
