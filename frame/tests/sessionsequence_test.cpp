// The frame's Open and Close engine on the VORNRecord profile (without its
// recording engine) through the real driver and the simulated card: the
// recording form of the initial words, the five session events, the status
// poller and the interrupt monitor started and stopped in order, the
// engine's places in the sequences, and the close-first window rule.
#include "frame/tests/programfixture.h"

#include "cardlib/intmonitor.h"
#include "cardlib/session.h"
#include "frame/sessionsequence.h"
#include "platform/event.h"

#include <QThread>

#include <string>
#include <vector>

using frame::ID_ABOUT;
using frame::ID_CONTROL;
using frame::ID_STATUS;
using frame::ID_WRITE;
using frametest::MailboxWrite;

namespace {

std::vector<plat::EventHandle> SessionEvents()
{
    return {g_hStatusEvent, g_hFifoReadDone, g_hFifoWriteDone, g_hRecordEvent, g_hDataReady};
}

class RecordFrame : public frametest::CProgramFixture {};

TEST_F(RecordFrame, OpenRunsTheRecordingOrder)
{
    InstallSimCard();
    Start(frame::RecordProfile());
    EXPECT_EQ(MainDlg().windowTitle(), "VORNRecord");
    for (int id : {ID_STATUS, ID_CONTROL, ID_ABOUT, ID_WRITE})
        EXPECT_TRUE(MenuGrayed(id)) << id;

    PressOpenClose();
    const std::vector<MailboxWrite> expected = {
        {2, 0x01000240}, {2, 0x00000080},
        {4, 0x0000081F}, {4, 0x0000081F},
        {2, 0x01000080}, {2, 0x01000280}, {2, 0x010002C0}, {2, 0x01000283},
    };
    EXPECT_EQ(MailboxWrites(), expected);
    for (plat::EventHandle event : SessionEvents())
        EXPECT_TRUE(plat::IsEvent(event));
    EXPECT_NE(g_pStatusPoller, nullptr);
    EXPECT_NE(g_pIntMonitor, nullptr);
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Close");
    for (int id : {ID_STATUS, ID_CONTROL, ID_ABOUT, ID_WRITE})
        EXPECT_FALSE(MenuGrayed(id)) << id;
    // The recording form shows the session text after the version line.
    EXPECT_NE(Field(IDC_SESSIONINFO).find("Buffer Size"), std::string::npos);
}

TEST_F(RecordFrame, CloseWaitsForEveryWorkerThenReleasesTheSession)
{
    InstallSimCard();
    Start(frame::RecordProfile());
    PressOpenClose();
    ASSERT_TRUE(WaitFor([this] { return Field(IDC_HEARTBEAT) == "tick"; }));
    const std::vector<plat::EventHandle> events = SessionEvents();

    PressOpenClose();
    EXPECT_EQ(g_pStatusPoller, nullptr);
    EXPECT_EQ(g_pIntMonitor, nullptr);
    for (plat::EventHandle event : events)
        EXPECT_FALSE(plat::IsEvent(event));
    for (plat::EventHandle event : SessionEvents())
        EXPECT_EQ(event, 0u);
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Open");
    // Write stays grayed as the fresh menu has it.
    for (int id : {ID_STATUS, ID_CONTROL, ID_ABOUT, ID_WRITE})
        EXPECT_TRUE(MenuGrayed(id)) << id;

    const size_t requests = StatusRequestCount();
    QThread::msleep(450);
    EXPECT_EQ(StatusRequestCount(), requests);
}

// A program with an engine: records what the frame's sequences let it see
// when its hooks run.
struct HookLog {
    std::vector<std::string> calls;
    bool pollerAtStopEngine = false;
    bool monitorAtStopEngine = false;
    bool eventsAtStopEngine = false;
    bool monitorAtStartEngine = false;
};

// A main dialog with a member of its own, as VORNRecord's has.
class CRecordingDlg : public frame::CMainDlg {
public:
    using frame::CMainDlg::CMainDlg;
    bool m_bRunning = false;
};

class CEngineApp : public frame::CProgramApp {
public:
    CEngineApp(const frame::ProgramProfile& profile, HookLog& log)
        : frame::CProgramApp(profile), m_log(log) {}

protected:
    std::unique_ptr<frame::CMainDlg> CreateMainDialog() override
    {
        return std::make_unique<CRecordingDlg>(*this, Profile());
    }
    void RegisterCommands() override
    {
        m_log.calls.push_back("RegisterCommands");
        m_pMainDlg->OnMenuCommand(frame::ID_WRITE, [this] { m_log.calls.push_back("Write"); });
    }
    void StartEngine() override
    {
        m_log.calls.push_back("StartEngine");
        m_log.monitorAtStartEngine = g_pIntMonitor != nullptr;
    }
    void StopCommands() override { m_log.calls.push_back("StopCommands"); }
    void StopEngine() override
    {
        m_log.calls.push_back("StopEngine");
        m_log.pollerAtStopEngine = g_pStatusPoller != nullptr;
        m_log.monitorAtStopEngine = g_pIntMonitor != nullptr;
        m_log.eventsAtStopEngine = plat::IsEvent(g_hRecordEvent) && plat::IsEvent(g_hDataReady);
    }

private:
    HookLog& m_log;
};

TEST_F(RecordFrame, EngineHooksRunAtTheirPlacesInTheSequences)
{
    frame::ProgramProfile profile = frame::RecordProfile();
    profile.open.push_back(frame::OpenStep::StartEngine);
    profile.close.insert(profile.close.begin(), frame::CloseStep::StopCommands);
    HookLog log;
    InstallSimCard();
    Start(std::make_unique<CEngineApp>(profile, log));
    ASSERT_NE(dynamic_cast<CRecordingDlg*>(g_pMainDlg), nullptr);

    PressOpenClose();
    MainDlg().TriggerMenuCommand(frame::ID_WRITE);
    PressOpenClose();
    const std::vector<std::string> expected = {
        "RegisterCommands", "StartEngine", "Write", "StopCommands", "StopEngine"};
    EXPECT_EQ(log.calls, expected);
    EXPECT_TRUE(log.monitorAtStartEngine);
    // The engine stops first, while the other workers and the events it
    // waits on still exist.
    EXPECT_TRUE(log.pollerAtStopEngine);
    EXPECT_TRUE(log.monitorAtStopEngine);
    EXPECT_TRUE(log.eventsAtStopEngine);
}

TEST_F(RecordFrame, WindowCloseClosesAnOpenSessionFirst)
{
    InstallSimCard();
    Start(frame::RecordProfile());
    PressOpenClose();
    const size_t icsrWrites = IcsrWrites().size();

    MainDlg().close();
    ProcessEvents();
    EXPECT_TRUE(m_app->MainWindowDestroyed());
    EXPECT_FALSE(MainDlg().isVisible());
    EXPECT_FALSE(MainDlg().m_bOpen);
    EXPECT_EQ(g_pStatusPoller, nullptr);
    EXPECT_EQ(g_pIntMonitor, nullptr);
    EXPECT_EQ(g_hStatusEvent, 0u);
    // CloseDevice ran: its DisableAmccInterrupts wrote ICSR.
    EXPECT_GT(IcsrWrites().size(), icsrWrites);
}

} // namespace
