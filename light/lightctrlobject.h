#pragma once
// The hosted-control object of one CLightCtrl: what a container holds after
// CreateInstance. It maps dispatch ids to the control, carries the control
// stream of the initialisation record, and destroys the widget on Release.
//
// Control stream (little-endian 32-bit words, 20 bytes):
//   offset 0   0           stream header: the properties follow in stream form
//   offset 4   0x00010000  persistence version (major 1, minor 0)
//   offset 8   cx          extent, 0.01 mm (291 in the dialog forms)
//   offset 12  cy          extent, 0.01 mm (291 in the dialog forms)
//   offset 16  mask        stock-property mask (0: the control has none)
// State is not part of it.
#include "embed/embed.h"
#include "light/lightmodule.h"

#include <QPointer>

namespace light {

class CLightCtrl;

class CLightCtrlObject final : public embed::IHostedControl {
public:
    static constexpr uint32_t kStreamSize = 20;
    static constexpr uint32_t kStreamHeader = 0;

    explicit CLightCtrlObject(QWidget* parent);

    QWidget* Widget() override;
    embed::HRESULT GetProperty(int32_t dispid, embed::Variant* value) override;
    embed::HRESULT PutProperty(int32_t dispid, const embed::Variant& value) override;
    embed::HRESULT Invoke(int32_t dispid) override;
    embed::HRESULT Load(const uint8_t* data, uint32_t size) override;
    embed::HRESULT Save(std::vector<uint8_t>* data) override;
    embed::HRESULT ResetToDefaults() override;
    bool IsModified() const override;
    void Release() override;

private:
    ~CLightCtrlObject() override;

    CModuleLock m_lock;
    QPointer<CLightCtrl> m_pCtrl;  // null once the container's window took the widget with it
};

} // namespace light
