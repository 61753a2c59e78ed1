// VORNCommand on the simulated card through the real driver: the Open and
// Close sequences, the poll loop's life, the menu and About commands, the
// window-close rule, and a screenshot of the main dialog.
#include "command/vorncommand.h"

#include "cardlib/session.h"
#include "control/controlbits.h"
#include "control/controldlg.h"
#include "frame/tests/programfixture.h"
#include "platform/event.h"
#include "status/sdaboutdlg.h"
#include "status/statusdlg.h"
#include "status/statusids.h"
#include "cardlib/cardstatus.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QThread>

#include <algorithm>

using frame::ID_ABOUT;
using frame::ID_CONTROL;
using frame::ID_STATUS;
using frametest::MailboxWrite;

namespace {

class VornCommand : public frametest::CProgramFixture {
protected:
    void StartCommand() { Start(std::make_unique<CVORNCommandApp>()); }

    // No status request for 150 ms: the poll's tasks have ended (the next
    // poll is 400 ms away).
    bool WaitForStatusRequestsToSettle()
    {
        // A poll shows its heartbeat before its first status request.
        if (!WaitFor([this] { return StatusRequestCount() > 0; }))
            return false;
        size_t last = StatusRequestCount();
        QElapsedTimer quiet;
        quiet.start();
        return WaitFor([&] {
            const size_t now = StatusRequestCount();
            if (now != last) {
                last = now;
                quiet.restart();
            }
            return quiet.elapsed() >= 150;
        });
    }

    // The heartbeat has shown a poll's text.
    bool WaitForPoll()
    {
        return WaitFor([this] { return Field(IDC_HEARTBEAT) == "tick"; });
    }
};

TEST_F(VornCommand, OpenSendsTheCommandFormOfTheInitialWordsAndNoInterruptValue)
{
    InstallSimCard();
    StartCommand();
    PressOpenClose();

    const std::vector<MailboxWrite> expected = {
        {2, 0x01000040}, {2, 0x00000280},
        {4, 0x00000820}, {4, 0x00000820},
        {2, 0x01000280}, {2, 0x01000280}, {2, 0x010002C0}, {2, 0x01000283},
    };
    EXPECT_EQ(MailboxWrites(), expected);
    EXPECT_EQ(MainDlg().m_dwControl2, 0x01000283u);
    EXPECT_EQ(MainDlg().m_dwControl4, 0x00000820u);

    // Through a poll and a Close: the only ICSR writes are the clearing
    // writes of DisableAmccInterrupts (ResetAmcc at Open, CloseDevice at
    // Close), which leave every enable bit 0.
    ASSERT_TRUE(WaitForPoll());
    PressOpenClose();
    const std::vector<uint32_t> icsr = IcsrWrites();
    EXPECT_EQ(icsr.size(), 2u);
    for (uint32_t value : icsr)
        EXPECT_EQ(value & 0x00FFFFFFu, 0u) << std::hex << value;
    EXPECT_EQ(MainDlg().m_dwIntCsr, 0u);
}

TEST_F(VornCommand, MainDialogIsForm102)
{
    InstallNoCard();
    StartCommand();
    EXPECT_EQ(MainDlg().windowTitle(), "VORN1Command");
    EXPECT_TRUE(MainDlg().isVisible());
    EXPECT_EQ(MainDlg().Item(IDC_DUMP)->geometry(), MainDlg().DluToPixels(142, 15, 129, 222));
    EXPECT_EQ(MainDlg().Item(IDC_SESSIONINFO)->geometry(), MainDlg().DluToPixels(7, 30, 115, 131));
    EXPECT_EQ(Field(IDC_ERRORLINE), "No Error");
    EXPECT_EQ(Field(IDC_MESSAGE), "No Message");
    EXPECT_EQ(Field(IDC_HEARTBEAT), "Status");
    // The secondary dialogs exist from start-up, hidden.
    EXPECT_FALSE(m_app->m_pStatusDlg->isVisible());
    EXPECT_FALSE(m_app->m_pControlDlg->isVisible());
    EXPECT_FALSE(m_app->m_pCardAboutDlg->isVisible());
}

TEST_F(VornCommand, MenuAndButtonFollowTheSessionState)
{
    InstallSimCard();
    StartCommand();

    struct State { const char* button; bool grayed; };
    auto expect = [this](const State& state, const char* when) {
        EXPECT_EQ(Field(IDC_OPENCLOSE), state.button) << when;
        for (int id : {ID_STATUS, ID_CONTROL, ID_ABOUT})
            EXPECT_EQ(MenuGrayed(id), state.grayed) << when << " item " << id;
    };
    const State closed{"Open", true};
    const State open{"Close", false};

    expect(closed, "at start");
    PressOpenClose();
    expect(open, "after Open");
    PressOpenClose();
    expect(closed, "after Close");
    PressOpenClose();
    expect(open, "after the second Open");
}

TEST_F(VornCommand, CloseStopsEveryStatusRequest)
{
    InstallSimCard();
    StartCommand();
    PressOpenClose();
    ASSERT_TRUE(WaitForPoll());
    // The poll's first status request (it comes after the heartbeat): the
    // Close comes in the middle of the poll.
    ASSERT_TRUE(WaitFor([this] { return StatusRequestCount() > 0; }));

    PressOpenClose();
    const size_t atClose = StatusRequestCount();
    const std::string heartbeat = Field(IDC_HEARTBEAT);
    EXPECT_FALSE(m_app->Session().PollerRunning());
    EXPECT_EQ(g_hStatusEvent, 0u);

    // Longer than one poll period: nothing more reaches the card.
    QThread::msleep(500);
    EXPECT_EQ(StatusRequestCount(), atClose);
    EXPECT_EQ(Field(IDC_HEARTBEAT), heartbeat);
}

TEST_F(VornCommand, OpenCloseOpenRunsOnePollerWithAFreshEvent)
{
    InstallSimCard();
    StartCommand();
    PressOpenClose();
    const plat::EventHandle first = g_hStatusEvent;
    ASSERT_TRUE(plat::IsEvent(first));
    PressOpenClose();
    EXPECT_FALSE(plat::IsEvent(first));

    m_card->ClearWriteLog();
    PressOpenClose();
    ASSERT_TRUE(plat::IsEvent(g_hStatusEvent));
    EXPECT_TRUE(m_app->Session().PollerRunning());

    // One poll is 22 status requests (words 0-11 for stream A, 0-9 for
    // stream B). At the first poll of the new session exactly one poll's
    // requests reach the card; a second loop, or one left from the first
    // session, would add its own.
    ASSERT_TRUE(WaitForPoll());
    ASSERT_TRUE(WaitForStatusRequestsToSettle());
    EXPECT_EQ(StatusRequestCount(), 22u);
}

TEST_F(VornCommand, NoCardShowsTheOpenFailureAndStillAlternates)
{
    InstallNoCard();
    StartCommand();
    PressOpenClose();

    EXPECT_EQ(Field(IDC_SESSIONINFO), "Could not open DAVUR1 Device 2\r\n");
    EXPECT_NE(Field(IDC_ERRORLINE), "No Error");
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Close");
    for (int id : {ID_STATUS, ID_CONTROL, ID_ABOUT})
        EXPECT_FALSE(MenuGrayed(id));
    // The running poll loop's failures follow those of the reset and the
    // initial words in the error line: only the poll reads mailboxes and
    // takes the register snapshot.
    EXPECT_TRUE(WaitFor([this] {
        const std::string error = Field(IDC_ERRORLINE);
        return error.rfind("ReadMailBox1() failed ", 0) == 0
            || error.rfind("GetAmccRegisters() failed", 0) == 0;
    }, 3000)) << Field(IDC_ERRORLINE);

    PressOpenClose();
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Open");
    for (int id : {ID_STATUS, ID_CONTROL, ID_ABOUT})
        EXPECT_TRUE(MenuGrayed(id));
    EXPECT_FALSE(m_app->Session().PollerRunning());
}

TEST_F(VornCommand, AboutShowsZeroDotCardNumberInDecimal)
{
    std::fill(std::begin(g_adwCardStatus), std::end(g_adwCardStatus), 0u);
    cardsim::SimCardOptions options;
    options.cardNumber = 0x12;
    InstallSimCard(options);
    StartCommand();
    PressOpenClose();

    auto aboutText = [this] {
        MainDlg().TriggerMenuCommand(ID_ABOUT);
        ProcessEvents();
        return m_app->m_pCardAboutDlg->ItemText(status::IDC_CARD_NUMBER).toStdString();
    };
    // Before the first poll the status word is still 0.
    EXPECT_EQ(aboutText(), "0.0");
    EXPECT_TRUE(m_app->m_pCardAboutDlg->isVisible());

    // The heartbeat shows at the start of a poll; the card number is read
    // within it.
    ASSERT_TRUE(WaitForPoll());
    ASSERT_TRUE(WaitForStatusRequestsToSettle());
    EXPECT_EQ(aboutText(), "0.18");
}

TEST_F(VornCommand, StatusAndControlShowTheirDialogsOnlyWhileOpen)
{
    InstallSimCard();
    StartCommand();
    EXPECT_FALSE(m_app->m_pStatusDlg->isVisible());
    EXPECT_FALSE(m_app->m_pControlDlg->isVisible());
    MainDlg().TriggerMenuCommand(ID_STATUS);   // grayed: nothing happens
    EXPECT_FALSE(m_app->m_pStatusDlg->isVisible());

    PressOpenClose();
    MainDlg().TriggerMenuCommand(ID_STATUS);
    MainDlg().TriggerMenuCommand(ID_CONTROL);
    ProcessEvents();
    EXPECT_TRUE(m_app->m_pStatusDlg->isVisible());
    EXPECT_TRUE(m_app->m_pControlDlg->isVisible());
    // This program's Stream Status dialog has the LED 1091 of stream B.
    status::CLightctrl1* highZ = m_app->m_pStatusDlg->Led(status::IDC_LED_B_HIGHZ);
    ASSERT_NE(highZ, nullptr);
    EXPECT_NE(highZ->Control(), nullptr) << "the light control is hosted";
}

TEST_F(VornCommand, SystemMenuItemOpensTheProgramAboutBox)
{
    InstallSimCard();
    StartCommand();
    ASSERT_TRUE(MainDlg().SystemMenuItems().contains("&About VORNCommand..."));

    QString caption;
    QStringList texts;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        caption = box->windowTitle();
        for (QLabel* label : box->findChildren<QLabel*>())
            texts << label->text();
        box->close();
    });
    // Chosen from the main dialog's context menu, as the operator does.
    std::unique_ptr<QMenu> menu(MainDlg().CreateContextMenu());
    ASSERT_NE(menu, nullptr);
    QAction* item = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "&About VORNCommand...")
            item = action;
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(caption, "About VORNCommand");
    EXPECT_TRUE(texts.contains("VORNCommand Version 1.0")) << texts.join("|").toStdString();
}

TEST_F(VornCommand, EnterPressesOpenClose)
{
    InstallSimCard();
    StartCommand();
    MainDlg().activateWindow();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&MainDlg(), &press);
    ProcessEvents();
    EXPECT_TRUE(MainDlg().m_bOpen);
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Close");
}

TEST_F(VornCommand, WindowCloseEndsWithoutTheCloseSteps)
{
    InstallSimCard();
    StartCommand();
    PressOpenClose();
    ASSERT_TRUE(WaitForPoll());
    const size_t icsrBefore = IcsrWrites().size();

    MainDlg().close();
    ProcessEvents();
    EXPECT_TRUE(m_app->MainWindowDestroyed());
    EXPECT_FALSE(MainDlg().isVisible());
    // The session is not closed: no CloseDevice, the button still "Close".
    EXPECT_TRUE(MainDlg().m_bOpen);
    EXPECT_EQ(IcsrWrites().size(), icsrBefore);
    // But no worker outlives the dialogs: the poll loop has ended.
    EXPECT_FALSE(m_app->Session().PollerRunning());
    const size_t requests = StatusRequestCount();
    QThread::msleep(450);
    EXPECT_EQ(StatusRequestCount(), requests);
}

TEST_F(VornCommand, ScreenshotOfTheMainDialogAfterAPoll)
{
    InstallSimCard();
    StartCommand();
    PressOpenClose();
    ASSERT_TRUE(WaitForPoll());
    ASSERT_TRUE(WaitFor([this] { return Field(IDC_DUMP).size() > 1; }));

    const QString dir = QStringLiteral(VORN_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/vorncommand-main.png";
    ASSERT_TRUE(MainDlg().grab().save(path));
    EXPECT_TRUE(QFile::exists(path));

    // The Stream Status dialog with this program's LED 1091 ("High Z" of
    // stream B), which no poll sets.
    MainDlg().TriggerMenuCommand(ID_STATUS);
    ProcessEvents();
    EXPECT_TRUE(m_app->m_pStatusDlg->grab().save(dir + "/vorncommand-status.png"));
}

} // namespace
