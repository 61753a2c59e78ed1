#include "serverlibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace lighttest {

CServerLibrary::CServerLibrary(const char* path) : m_strPath(path)
{
    m_hModule = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m_hModule) {
        ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
        return;
    }
    GetClassObject = reinterpret_cast<embed::DllGetClassObjectFn>(Symbol("DllGetClassObject"));
    RegisterServer = reinterpret_cast<embed::DllRegisterServerFn>(Symbol("DllRegisterServer"));
    UnregisterServer = reinterpret_cast<embed::DllUnregisterServerFn>(Symbol("DllUnregisterServer"));
    CanUnloadNow = reinterpret_cast<embed::DllCanUnloadNowFn>(Symbol("DllCanUnloadNow"));
}

CServerLibrary& CServerLibrary::Light()
{
    static CServerLibrary library(LIGHT_LIBRARY);
    return library;
}

CServerLibrary& CServerLibrary::NoTypeLib()
{
    static CServerLibrary library(LIGHT_NOTYPELIB_LIBRARY);
    return library;
}

void* CServerLibrary::Symbol(const char* name) const
{
    return m_hModule ? dlsym(m_hModule, name) : nullptr;
}

CHostedObject::CHostedObject(QWidget* parent, const char* clsid, CServerLibrary& library)
{
    embed::IClassFactory* factory = nullptr;
    if (!library.GetClassObject)
        return;
    m_hrCreate = library.GetClassObject(clsid, &factory);
    if (m_hrCreate != embed::S_OK)
        return;
    m_hrCreate = factory->CreateInstance(parent, &m_pControl);
    factory->Release();
}

CHostedObject::~CHostedObject()
{
    if (m_pControl)
        m_pControl->Release();
}

embed::HRESULT CHostedObject::PutState(int32_t value, uint16_t vt)
{
    embed::Variant v;
    v.vt = vt;
    v.value = value;
    return m_pControl->PutProperty(1, v);
}

int32_t CHostedObject::State()
{
    embed::Variant v;
    EXPECT_EQ(m_pControl->GetProperty(1, &v), embed::S_OK);
    EXPECT_EQ(v.vt, embed::VT_I2);
    return v.value;
}

std::vector<uint8_t> FormInitRecord()
{
    return {0x00, 0x00, 0x00, 0x00,   // stream header
            0x00, 0x00, 0x01, 0x00,   // version 0x00010000
            0x23, 0x01, 0x00, 0x00,   // extent x 291 (0.01 mm)
            0x23, 0x01, 0x00, 0x00,   // extent y 291
            0x00, 0x00, 0x00, 0x00};  // stock-property mask
}

} // namespace lighttest
