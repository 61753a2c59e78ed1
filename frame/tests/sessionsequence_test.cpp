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

const std::vector<MailboxWrite> kRecordingWords = {
    {2, 0x01000240}, {2, 0x00000080}, {4, 0x0000081F}, {4, 0x0000081F},
    {2, 0x01000080}, {2, 0x01000280}, {2, 0x010002C0}, {2, 0x01000283}};
const std::vector<MailboxWrite> kTestAndCommandWords = {
    {2, 0x01000040}, {2, 0x00000280}, {4, 0x00000820}, {4, 0x00000820},
    {2, 0x01000280}, {2, 0x01000280}, {2, 0x010002C0}, {2, 0x01000283}};

class RecordFrame : public frametest::CProgramFixture {};

TEST_F(RecordFrame, OpenRunsTheRecordingOrder)
{
    InstallSimCard();
    Start(frame::RecordProfile());
    EXPECT_EQ(MainDlg().windowTitle(), "VORNRecord");
    for (int id : {ID_STATUS, ID_CONTROL, ID_ABOUT, ID_WRITE})
        EXPECT_TRUE(MenuGrayed(id)) << id;

    PressOpenClose();
    EXPECT_EQ(MailboxWrites(), kRecordingWords);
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

plat::EventHandle EventHandleOf(frame::SessionEvent event)
{
    switch (event) {
    case frame::SessionEvent::Status: return g_hStatusEvent;
    case frame::SessionEvent::FifoReadDone: return g_hFifoReadDone;
    case frame::SessionEvent::FifoWriteDone: return g_hFifoWriteDone;
    case frame::SessionEvent::RecordGate: return g_hRecordEvent;
    case frame::SessionEvent::ReplayGate: return g_hReplayEvent;
    case frame::SessionEvent::TransferGate: return g_hTransferEvent;
    case frame::SessionEvent::DataReady: return g_hDataReady;
    }
    return 0;
}

struct SessionCase {
    const char* name;
    const frame::ProgramProfile& (*profile)();
    std::vector<MailboxWrite> initialWords;
};

void PrintTo(const SessionCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionLifecycle : public frametest::CProgramFixture,
                         public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionLifecycle, OpenStartsWhatTheProfileNamesAndCloseEndsAllOfIt)
{
    const frame::ProgramProfile& profile = GetParam().profile();
    InstallSimCard();
    Start(profile);
    PressOpenClose();

    EXPECT_EQ(MailboxWrites(), GetParam().initialWords);
    EXPECT_TRUE(m_app->Session().PollerRunning());
    EXPECT_EQ(g_pIntMonitor != nullptr, profile.Runs(frame::OpenStep::StartInterruptMonitor));
    std::vector<plat::EventHandle> events;
    for (frame::SessionEvent event : profile.sessionEvents) {
        events.push_back(EventHandleOf(event));
        EXPECT_TRUE(plat::IsEvent(events.back())) << static_cast<int>(event);
    }
    for (int id : profile.openEnables)
        EXPECT_FALSE(MenuGrayed(id)) << id;

    PressOpenClose();
    EXPECT_FALSE(m_app->Session().PollerRunning());
    EXPECT_EQ(g_pIntMonitor, nullptr);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_FALSE(plat::IsEvent(events[i]));
        EXPECT_EQ(EventHandleOf(profile.sessionEvents[i]), 0u);
    }
    // Every command as the resource has it again (VORNReplay's File
    // commands stay enabled).
    const ui::CMenu resource = ui::CMenu::Load(profile.menu);
    for (const ui::MenuItem& item : profile.menu.items) {
        std::vector<ui::MenuItem> commands = item.popup;
        if (item.id != 0)
            commands = {item};
        for (const ui::MenuItem& command : commands)
            EXPECT_EQ(MenuGrayed(command.id), resource.IsGrayed(command.id)) << command.id;
    }
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Open");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SessionLifecycle,
    ::testing::Values(SessionCase{"VORNCommand", &frame::CommandProfile, kTestAndCommandWords},
                      SessionCase{"VORNRecord", &frame::RecordProfile, kRecordingWords},
                      SessionCase{"VORNReplay", &frame::ReplayProfile, kRecordingWords},
                      SessionCase{"VORNInterrupt", &frame::InterruptProfile, kTestAndCommandWords}),
    [](const auto& info) { return std::string(info.param.name); });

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
