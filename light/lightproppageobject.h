#pragma once
// The hosted object of one CLightPropPage, for a container that shows the
// page in a property frame of its own. The page has no properties and no
// persisted state.
#include "embed/embed.h"
#include "light/lightmodule.h"

#include <QPointer>

namespace light {

class CLightPropPage;

class CLightPropPageObject final : public embed::IHostedControl {
public:
    explicit CLightPropPageObject(QWidget* parent);

    QWidget* Widget() override;
    embed::HRESULT GetProperty(int32_t dispid, embed::Variant* value) override;
    embed::HRESULT PutProperty(int32_t dispid, const embed::Variant& value) override;
    embed::HRESULT Invoke(int32_t dispid) override;
    embed::HRESULT Load(const uint8_t* data, uint32_t size) override;
    embed::HRESULT Save(std::vector<uint8_t>* data) override;
    embed::HRESULT ResetToDefaults() override;
    bool IsModified() const override { return false; }
    void Release() override;

private:
    ~CLightPropPageObject() override;

    CModuleLock m_lock;
    QPointer<CLightPropPage> m_pPage;
};

} // namespace light
