#pragma once
// The class factory of one of the library's two classes, handed out by
// DllGetClassObject. A factory counts as a live object until released.
#include "embed/embed.h"
#include "light/lightmodule.h"

namespace light {

class CLightFactory final : public embed::IClassFactory {
public:
    enum class Kind { LightCtrl, LightPropPage };

    explicit CLightFactory(Kind kind) : m_kind(kind) {}

    // Null when clsid is none of the library's classes (any letter case).
    static CLightFactory* ForClassId(const char* clsid);

    // Widgets need the application object and its thread: E_FAIL elsewhere.
    embed::HRESULT CreateInstance(QWidget* parent, embed::IHostedControl** control) override;
    void Release() override { delete this; }

private:
    ~CLightFactory() override = default;

    CModuleLock m_lock;
    Kind m_kind;
};

} // namespace light
