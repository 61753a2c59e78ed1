#include "cardlib/maindlg.h"

#include "cardlib/amcc.h"

CMainDlgCore* g_pMainDlg = nullptr;
std::mutex g_statusExchangeLock;

namespace {

uint32_t& ShadowOf(CMainDlgCore& dlg, ControlWord word)
{
    switch (word) {
    case ControlWord::Control1: return dlg.m_dwControl1;
    case ControlWord::Control2: return dlg.m_dwControl2;
    case ControlWord::Control4: return dlg.m_dwControl4;
    case ControlWord::IntCsr: return dlg.m_dwIntCsr;
    }
    return dlg.m_dwIntCsr;
}

// Sends a shadow whole; the result is not examined (the operation has
// already shown its own failure).
void SendShadow(ControlWord word, uint32_t value)
{
    switch (word) {
    case ControlWord::Control1: WriteMailBox(1, value); break;
    case ControlWord::Control2: WriteMailBox(2, value); break;
    case ControlWord::Control4: WriteMailBox(4, value); break;
    case ControlWord::IntCsr: EnableAmccInterrupts(value); break;
    }
}

} // namespace

uint32_t CMainDlgCore::ChangeAndSend(ControlWord word, uint32_t clear, uint32_t set)
{
    std::lock_guard<std::mutex> lock(m_controlLock);
    uint32_t& shadow = ShadowOf(*this, word);
    shadow = (shadow & ~clear) | set;
    SendShadow(word, shadow);
    return shadow;
}

uint32_t CMainDlgCore::AssignAndSend(ControlWord word, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_controlLock);
    uint32_t& shadow = ShadowOf(*this, word);
    shadow = value;
    SendShadow(word, shadow);
    return shadow;
}

uint32_t CMainDlgCore::Shadow(ControlWord word)
{
    std::lock_guard<std::mutex> lock(m_controlLock);
    return ShadowOf(*this, word);
}
