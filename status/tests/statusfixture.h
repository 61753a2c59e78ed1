#pragma once
// A card session with the program's three secondary dialogs created hidden,
// the status event of the session, and helpers that run polls and read back
// what the dialogs show.
#include "cardlib/cardstatus.h"
#include "cardlib/session.h"
#include "control/controldlg.h"
#include "control/tests/cardsession.h"
#include "embed/embed.h"
#include "platform/event.h"
#include "status/lightctrl1.h"
#include "status/statusdlg.h"
#include "status/statuspoller.h"
#include "status/statusword.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vorntest {

class StatusFixture : public ::testing::Test {
protected:
    explicit StatusFixture(status::StatusFormVariant variant = status::StatusFormVariant::Standard)
        : m_statusDlg(variant)
    {
    }

    void SetUp() override
    {
        ASSERT_EQ(m_session.OpenResult(), 0u);
        for (int i = 0; i < kCardStatusWords; ++i)
            StoreCardStatus(i, 0);
        g_hStatusEvent = plat::CreateEvent(true);
        m_statusDlg.Create();
        m_controlDlg.Create();
    }

    void TearDown() override
    {
        FlushUi();
        plat::CloseEvent(g_hStatusEvent);
        g_hStatusEvent = 0;
    }

    status::PollTargets Targets() { return {&m_statusDlg, &m_controlDlg}; }

    // Runs every change posted to the user-interface thread.
    static void FlushUi()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // One poll pass of a CStatusPoller on the test's thread: the poller's
    // own thread is stopped before its first poll.
    void Poll(const status::PollerProfile& profile = status::kRecordPollerProfile)
    {
        status::CStatusPoller poller(Targets(), profile);
        poller.Stop();
        plat::SetEvent(g_hStatusEvent);
        poller.Join();
        plat::ResetEvent(g_hStatusEvent);
        for (int i = 0; i < kCardStatusWords; ++i)
            StoreCardStatus(i, poller.ReadStatusWord(i));
        poller.UpdateStreamA();
        poller.UpdateStreamB();
        FlushUi();
    }

    // The State an LED shows; -1 when it has no control.
    int LedState(int id)
    {
        status::CLightctrl1* led = m_statusDlg.Led(id);
        if (!led || !led->Control())
            return -1;
        embed::Variant value;
        if (led->Control()->GetProperty(1, &value) != embed::S_OK)
            return -1;
        return value.value;
    }

    std::string Text(int id) { return m_statusDlg.ItemText(id).toStdString(); }

    // Waits, running the user-interface thread, until done() or 2 s.
    static bool WaitFor(const std::function<bool()>& done, const std::function<void()>& step = {})
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 2000)
                return false;
            if (step)
                step();
            FlushUi();
            QThread::msleep(2);
        }
        return true;
    }

    CCardSession m_session;
    status::CStatusDlg m_statusDlg;
    control::CControlDlg m_controlDlg;
};

} // namespace vorntest
