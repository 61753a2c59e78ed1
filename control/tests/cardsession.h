#pragma once
// A card session for tests: the simulated DAVUR1 installed behind "\\.\VORN0",
// opened through the card library and the real driver path, with a capturing
// main dialog as g_pMainDlg. The card's register write log starts empty
// after the open.
#include "cardlib/session.h"
#include "cardlib/testing/capturedlg.h"
#include "cardsim/simcard.h"
#include "driver/device.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vorntest {

class CCardSession {
public:
    explicit CCardSession(const cardsim::SimCardOptions& options = FastOptions())
        : m_card(std::make_shared<cardsim::CSimCard>(options))
    {
        drv::InstallCard(0, m_card);
        m_openResult = OpenDevice();
        m_card->ClearWriteLog();
    }
    ~CCardSession()
    {
        CloseDevice();
        drv::InstallCard(0, nullptr);
    }
    CCardSession(const CCardSession&) = delete;
    CCardSession& operator=(const CCardSession&) = delete;

    static cardsim::SimCardOptions FastOptions()
    {
        cardsim::SimCardOptions options;
        options.startClock = false;   // no stream traffic unless a test advances time
        return options;
    }

    cardsim::CSimCard& Card() { return *m_card; }
    cardlib::testing::CCaptureDlg& MainDlg() { return m_mainDlg; }
    uint32_t OpenResult() const { return m_openResult; }

    // Host writes to the outgoing mailboxes (1-4) and the ICSR, in order, as
    // (mailbox number or 0 for the ICSR, value).
    std::vector<std::pair<int, uint32_t>> ControlWrites() const
    {
        std::vector<std::pair<int, uint32_t>> writes;
        for (const auto& w : m_card->WriteLog()) {
            if (w.offset <= 0x0C)
                writes.emplace_back(static_cast<int>(w.offset / 4) + 1, w.value);
            else if (w.offset == 0x38)
                writes.emplace_back(0, w.value);
        }
        return writes;
    }

private:
    cardlib::testing::CCaptureDlg m_mainDlg;
    std::shared_ptr<cardsim::CSimCard> m_card;
    uint32_t m_openResult = 0;
};

} // namespace vorntest
