#pragma once
// The thin client of one hosted light control (an LED). It refers to the
// control that the dialog's form created for an LED item; it owns nothing:
// the control goes with its dialog window.
#include "status/ledstate.h"

#include <cstdint>

namespace embed { class IHostedControl; }

namespace status {

class CLightctrl1 {
public:
    // The class of every LED item in the dialog forms.
    static constexpr const char* kClassId = "{3F6A82E3-9121-431C-BD55-B12C8F9D354D}";

    CLightctrl1() = default;

    // Binds the wrapper to its dialog's hosted control (null: not created).
    void Attach(embed::IHostedControl* control) { m_pControl = control; }
    embed::IHostedControl* Control() const { return m_pControl; }

    // Writes dispatch property 1 (State) as VT_I2, the value sign-extended.
    // Nothing happens when the control is missing. User-interface thread only.
    void SetState(int16_t value);

private:
    embed::IHostedControl* m_pControl = nullptr;
};

} // namespace status
