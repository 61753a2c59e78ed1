#include "frame/tests/programfixture.h"

#include "cardlib/session.h"
#include "control/controlbits.h"
#include "driver/device.h"
#include "platform/event.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace frametest {

namespace {

constexpr uint32_t kIcsrOffset = 0x38;

} // namespace

void CProgramFixture::TearDown()
{
    const bool sessionLeftOpen = m_app && m_app->m_pMainDlg && MainDlg().m_bOpen;
    m_app.reset();
    if (sessionLeftOpen)
        EndProcess();
    drv::ResetDeviceNamespace();
    m_card.reset();
}

void CProgramFixture::InstallSimCard(const cardsim::SimCardOptions& options)
{
    m_card = std::make_shared<cardsim::CSimCard>(options);
    drv::InstallCard(0, m_card);
}

void CProgramFixture::InstallNoCard()
{
    m_card.reset();
    drv::InstallCard(0, nullptr);
}

void CProgramFixture::Start(const frame::ProgramProfile& profile)
{
    Start(std::make_unique<frame::CProgramApp>(profile));
}

void CProgramFixture::Start(std::unique_ptr<frame::CProgramApp> app)
{
    m_app = std::move(app);
    ASSERT_TRUE(m_app->InitInstance());
    ProcessEvents();
}

void CProgramFixture::PressOpenClose()
{
    MainDlg().ClickButton(IDC_OPENCLOSE);
    ProcessEvents();
}

std::string CProgramFixture::Field(int id)
{
    ProcessEvents();
    MainDlg().ShowPendingFieldTexts();
    return MainDlg().ItemText(id).toStdString();
}

bool CProgramFixture::MenuGrayed(int id)
{
    const ui::CMenu* menu = MainDlg().CurrentMenu();
    return menu == nullptr || menu->IsGrayed(id);
}

std::vector<MailboxWrite> CProgramFixture::MailboxWrites(bool withStatusRequests) const
{
    std::vector<MailboxWrite> writes;
    if (!m_card)
        return writes;
    for (const cardsim::RegisterWrite& w : m_card->WriteLog()) {
        if (w.offset > 0x0C || w.offset % 4 != 0)
            continue;
        const int mailbox = static_cast<int>(w.offset / 4) + 1;
        if (mailbox == 1 && (w.value & CW1_STATUS_REQ) && !withStatusRequests)
            continue;
        writes.emplace_back(mailbox, w.value);
    }
    return writes;
}

std::vector<uint32_t> CProgramFixture::IcsrWrites() const
{
    std::vector<uint32_t> writes;
    if (!m_card)
        return writes;
    for (const cardsim::RegisterWrite& w : m_card->WriteLog())
        if (w.offset == kIcsrOffset)
            writes.push_back(w.value);
    return writes;
}

size_t CProgramFixture::StatusRequestCount() const
{
    size_t count = 0;
    if (m_card)
        for (uint32_t value : m_card->MailboxWrites(1))
            if (value & CW1_STATUS_REQ)
                ++count;
    return count;
}

void CProgramFixture::ProcessEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool CProgramFixture::WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        ProcessEvents();
        if (done())
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
}

void CProgramFixture::EndProcess()
{
    CloseDevice();
    if (g_hStatusEvent) {
        plat::CloseEvent(g_hStatusEvent);
        g_hStatusEvent = 0;
    }
}

} // namespace frametest
