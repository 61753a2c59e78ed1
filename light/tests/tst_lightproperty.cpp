// Writing State: every write repaints and marks the control modified, from
// the user-interface thread or from another thread; the dispatch layer
// rejects what the control does not have.
#include "serverlibrary.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>
#include <thread>

using namespace lighttest;

namespace {

// Counts the paint events of one widget and notes whether any ran on a
// thread other than the widget's.
class CPaintCounter : public QObject {
public:
    explicit CPaintCounter(QWidget* widget) : m_pWidget(widget) { widget->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_pWidget && event->type() == QEvent::Paint) {
            ++m_nPaints;
            if (QThread::currentThread() != m_pWidget->thread())
                m_bForeignThread = true;
        }
        return false;
    }

    int m_nPaints = 0;
    bool m_bForeignThread = false;

private:
    QWidget* m_pWidget;
};

class LightPropertyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_container.resize(60, 40);
        m_pLed = std::make_unique<CHostedObject>(&m_container);
        ASSERT_EQ(m_pLed->CreateResult(), embed::S_OK);
        auto init = FormInitRecord();
        ASSERT_EQ((*m_pLed)->Load(init.data(), uint32_t(init.size())), embed::S_OK);
        (*m_pLed)->Widget()->setGeometry(5, 5, 11, 11);
        m_pCounter = std::make_unique<CPaintCounter>((*m_pLed)->Widget());
        m_container.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_container));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_pCounter->m_nPaints > 0; }, 2000));
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        m_pCounter.reset();
        m_pLed.reset();
    }

    // Waits until at least one more paint than before has happened.
    bool WaitForPaintAfter(int before)
    {
        return QTest::qWaitFor([&] { return m_pCounter->m_nPaints > before; }, 2000);
    }

    QWidget m_container;
    std::unique_ptr<CHostedObject> m_pLed;
    std::unique_ptr<CPaintCounter> m_pCounter;
};

TEST_F(LightPropertyTest, EveryWriteRepaintsAndMarksModified)
{
    EXPECT_FALSE((*m_pLed)->IsModified());
    // 2 twice: the second write changes nothing and still repaints.
    for (int value : {2, 2, 1, 0, 0}) {
        int before = m_pCounter->m_nPaints;
        ASSERT_EQ(m_pLed->PutState(value), embed::S_OK);
        EXPECT_TRUE(WaitForPaintAfter(before)) << "no repaint after writing " << value;
        EXPECT_TRUE((*m_pLed)->IsModified());
        EXPECT_EQ(m_pLed->State(), value);
    }
}

TEST_F(LightPropertyTest, WriteFromAnotherThreadStoresAndRepaintsOnTheWidgetThread)
{
    int before = m_pCounter->m_nPaints;
    embed::HRESULT hr = embed::E_FAIL;
    std::thread worker([&] { hr = m_pLed->PutState(1); });
    worker.join();
    EXPECT_EQ(hr, embed::S_OK);
    EXPECT_EQ(m_pLed->State(), 1);  // stored at once, before any repaint
    EXPECT_TRUE((*m_pLed)->IsModified());
    EXPECT_TRUE(WaitForPaintAfter(before));
    EXPECT_FALSE(m_pCounter->m_bForeignThread);

    QImage image = (*m_pLed)->Widget()->grab().toImage();
    EXPECT_EQ(image.pixelColor(5, 5), QColor(0, 255, 0));
}

TEST_F(LightPropertyTest, ManyWritesFromAWorkerEndWithTheLastValue)
{
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i)
            m_pLed->PutState(i % 3);
        m_pLed->PutState(2);
    });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_pLed->State(), 2);
    EXPECT_FALSE(m_pCounter->m_bForeignThread);
}

struct DispatchCase {
    const char* name;
    int32_t dispid;
    uint16_t vt;
    embed::HRESULT put;
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class LightDispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(LightDispatchTest, RejectedWritesLeaveStateAndFlagAlone)
{
    const DispatchCase& c = GetParam();
    QWidget container;
    CHostedObject led(&container);
    embed::Variant v;
    v.vt = c.vt;
    v.value = 1;
    EXPECT_EQ(led->PutProperty(c.dispid, v), c.put);
    EXPECT_EQ(led.State(), 0);
    EXPECT_FALSE(led->IsModified());
}

INSTANTIATE_TEST_SUITE_P(
    Dispatch, LightDispatchTest,
    ::testing::Values(DispatchCase{"Empty", 1, embed::VT_EMPTY, embed::DISP_E_TYPEMISMATCH},
                      DispatchCase{"OtherType", 1, 8, embed::DISP_E_TYPEMISMATCH},
                      DispatchCase{"UnknownId", 2, embed::VT_I2, embed::DISP_E_MEMBERNOTFOUND},
                      DispatchCase{"AboutBoxIsNoProperty", embed::DISPID_ABOUTBOX, embed::VT_I2,
                                   embed::DISP_E_MEMBERNOTFOUND}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

TEST(LightDispatch, ReadsAndInvokesOnlyWhatTheControlHas)
{
    QWidget container;
    CHostedObject led(&container);
    embed::Variant v;
    EXPECT_EQ(led->GetProperty(2, &v), embed::DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(led->GetProperty(1, nullptr), embed::E_POINTER);
    EXPECT_EQ(led->Invoke(1), embed::DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(led->Invoke(12345), embed::DISP_E_MEMBERNOTFOUND);
}

TEST(LightLifetime, ControlWhoseWidgetWentWithItsContainerFailsQuietly)
{
    auto container = std::make_unique<QWidget>();
    CHostedObject led(container.get());
    container.reset();  // the dialog window takes its children with it
    EXPECT_EQ(led->Widget(), nullptr);
    EXPECT_EQ(led.PutState(1), embed::E_FAIL);
    EXPECT_FALSE(led->IsModified());
}

} // namespace
