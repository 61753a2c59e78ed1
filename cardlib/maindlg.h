#pragma once
// What the card library and the workers need of the running program's main
// dialog: its text fields and the control-word shadows with their lock.
// The program's main dialog derives from this; tests use a capturing one.
#include <cstdint>
#include <mutex>
#include <string>

// Field ids shared by every main dialog.
constexpr int IDC_OPENCLOSE = 1001;
constexpr int IDC_HEARTBEAT = 1002;
constexpr int IDC_ERRORLINE = 1003;
constexpr int IDC_MESSAGE = 1004;
constexpr int IDC_SESSIONINFO = 1062;
constexpr int IDC_DUMP = 1063;

enum class ControlWord { Control1, Control2, Control4, IntCsr };

class CMainDlgCore {
public:
    virtual ~CMainDlgCore() = default;

    // Replaces the text of one field. Safe from any thread; never waits for
    // the user-interface thread.
    virtual void SetFieldText(int id, const std::string& text) = 0;

    // Change-and-send under the control-word lock: the shadow becomes
    // (shadow & ~clear) | set and is sent whole (mailbox 1, 2 or 4 with
    // WriteMailBox, the interrupt control value with EnableAmccInterrupts).
    // Returns the value sent; the send's result is not examined.
    uint32_t ChangeAndSend(ControlWord word, uint32_t clear, uint32_t set);
    // The same with an assignment.
    uint32_t AssignAndSend(ControlWord word, uint32_t value);
    // The shadow's current value, read under the lock.
    uint32_t Shadow(ControlWord word);

    uint32_t m_dwControl1 = 0;
    uint32_t m_dwControl2 = 0;
    uint32_t m_dwControl4 = 0;
    uint32_t m_dwIntCsr = 0;

    // The control-word lock: every change-and-send of a shadow holds it.
    std::mutex m_controlLock;
};

extern CMainDlgCore* g_pMainDlg;

// The status-exchange lock: held from a status request's mailbox write to
// the read of its answer.
extern std::mutex g_statusExchangeLock;
