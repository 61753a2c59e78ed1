#pragma once
// Test helpers: a control server library loaded as a container loads it, and
// one hosted control created through its class factory.
#include "embed/embed.h"

#include <string>

class QWidget;

namespace lighttest {

inline constexpr const char* kClsidLight = "{3F6A82E3-9121-431C-BD55-B12C8F9D354D}";
inline constexpr const char* kClsidPropPage = "{401ADA09-9512-48CD-9F2C-56AEC0802B28}";
inline constexpr const char* kLibIdLightLib = "{B786F39E-B2C9-4808-A951-9C0057E67389}";

class CServerLibrary {
public:
    // The libraries stay loaded for the whole test run.
    static CServerLibrary& Light();
    static CServerLibrary& NoTypeLib();

    const std::string& Path() const { return m_strPath; }
    bool IsLoaded() const { return m_hModule != nullptr; }
    void* Symbol(const char* name) const;

    embed::DllGetClassObjectFn GetClassObject = nullptr;
    embed::DllRegisterServerFn RegisterServer = nullptr;
    embed::DllUnregisterServerFn UnregisterServer = nullptr;
    embed::DllCanUnloadNowFn CanUnloadNow = nullptr;

private:
    explicit CServerLibrary(const char* path);
    std::string m_strPath;
    void* m_hModule = nullptr;
};

// One control of a class, created as a child of parent; released with the helper.
class CHostedObject {
public:
    CHostedObject(QWidget* parent, const char* clsid = kClsidLight,
                  CServerLibrary& library = CServerLibrary::Light());
    ~CHostedObject();
    CHostedObject(const CHostedObject&) = delete;
    CHostedObject& operator=(const CHostedObject&) = delete;

    embed::IHostedControl* operator->() const { return m_pControl; }
    embed::IHostedControl* Get() const { return m_pControl; }
    embed::HRESULT CreateResult() const { return m_hrCreate; }

    embed::HRESULT PutState(int32_t value, uint16_t vt = embed::VT_I2);
    int32_t State();

private:
    embed::IHostedControl* m_pControl = nullptr;
    embed::HRESULT m_hrCreate = embed::E_FAIL;
};

// The 20-byte initialisation record of an LED in the dialog forms.
std::vector<uint8_t> FormInitRecord();

} // namespace lighttest
