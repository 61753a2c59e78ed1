#include "status/lightctrl1.h"

#include "embed/embed.h"

namespace status {

namespace {
constexpr int32_t kDispidState = 1;
}

void CLightctrl1::SetState(int16_t value)
{
    if (!m_pControl)
        return;
    embed::Variant state;
    state.vt = embed::VT_I2;
    state.value = static_cast<int32_t>(value);   // sign-extended
    m_pControl->PutProperty(kDispidState, state);
}

} // namespace status
