#pragma once
// A program of the suite on the simulated card (or on no card), driven the
// way the operator drives it, for the frame's and the programs' tests.
#include "cardsim/simcard.h"
#include "frame/programapp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace frametest {

// One host write to an outgoing mailbox: (mailbox 1..4, value).
using MailboxWrite = std::pair<int, uint32_t>;

class CProgramFixture : public ::testing::Test {
protected:
    void TearDown() override;

    void InstallSimCard(const cardsim::SimCardOptions& options = {});
    void InstallNoCard();

    // Creates the application object on the profile (or the given object)
    // and runs its start-up.
    void Start(const frame::ProgramProfile& profile);
    void Start(std::unique_ptr<frame::CProgramApp> app);

    frame::CMainDlg& MainDlg() { return *m_app->m_pMainDlg; }
    // Presses the Open/Close button as the operator does.
    void PressOpenClose();

    // The text a main-dialog field shows once the queued texts have landed.
    std::string Field(int id);
    bool MenuGrayed(int id);

    // Mailbox writes (outgoing mailboxes 1, 2 and 4) and ICSR writes in the
    // card's write log, in order.
    std::vector<MailboxWrite> MailboxWrites(bool withStatusRequests = false) const;
    std::vector<uint32_t> IcsrWrites() const;
    size_t StatusRequestCount() const;

    static void ProcessEvents();
    // Runs the event loop until done() holds or timeoutMs has passed.
    static bool WaitFor(const std::function<bool()>& done, int timeoutMs = 3000);

    // What the end of the process would release: the session that a window
    // close left open, and the card.
    void EndProcess();

    std::shared_ptr<cardsim::CSimCard> m_card;
    std::unique_ptr<frame::CProgramApp> m_app;
};

} // namespace frametest
