// The control's own dialogs: the About box (AboutBox, dispatch id -552), the
// property frame of the "Properties" verb, and the property page class.
#include "serverlibrary.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <thread>

using namespace lighttest;

namespace {

// What a modal dialog showed while it was open, recorded by the closer.
struct ModalSeen {
    QString title;
    QStringList labels;
    QStringList tabs;
    QSize icon;
    bool closed = false;
};

// Waits for the next modal dialog, records it and presses its button with
// the given text.
void CloseNextModal(ModalSeen* seen, const QString& button)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, seen, button] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        seen->title = modal->windowTitle();
        for (QLabel* l : modal->findChildren<QLabel*>()) {
            if (!l->text().isEmpty())
                seen->labels << l->text();
            if (!l->pixmap().isNull())
                seen->icon = l->pixmap().size();
        }
        for (QTabWidget* t : modal->findChildren<QTabWidget*>())
            for (int i = 0; i < t->count(); ++i)
                seen->tabs << t->tabText(i);
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
            if (b->text() == button && b->isEnabled()) {
                b->click();
                seen->closed = true;
            }
        if (!seen->closed)
            modal->close();  // no such button: do not hang the test
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

class LightDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_container.resize(50, 50);
        m_container.show();
    }
    QWidget m_container;
};

TEST_F(LightDialogTest, AboutBoxShowsAboutLightControlAndReturnsAfterOk)
{
    CHostedObject led(&m_container);
    ModalSeen seen;
    CloseNextModal(&seen, QStringLiteral("OK"));
    EXPECT_EQ(led->Invoke(embed::DISPID_ABOUTBOX), embed::S_OK);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.title, QStringLiteral("About Light Control"));
    EXPECT_TRUE(seen.labels.contains(QStringLiteral("Light Control, Version 1.0")));
    EXPECT_EQ(seen.labels.size(), 2);  // name and version, and one line about the control
    EXPECT_EQ(seen.icon, QSize(32, 32));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(led->IsModified());
}

TEST_F(LightDialogTest, PropertiesVerbShowsTheGeneralPage)
{
    CHostedObject led(&m_container);
    ModalSeen seen;
    CloseNextModal(&seen, QStringLiteral("OK"));
    EXPECT_EQ(led->Invoke(embed::OLEIVERB_PROPERTIES), embed::S_OK);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.tabs, QStringList{QStringLiteral("General")});
    EXPECT_TRUE(seen.labels.contains(QStringLiteral(
        "TODO: Place controls to manipulate properties of Light Control on this dialog.")));
}

TEST_F(LightDialogTest, DialogsAreRefusedOffTheWidgetThread)
{
    CHostedObject led(&m_container);
    embed::HRESULT about = embed::S_OK, verb = embed::S_OK;
    std::thread worker([&] {
        about = led->Invoke(embed::DISPID_ABOUTBOX);
        verb = led->Invoke(embed::OLEIVERB_PROPERTIES);
    });
    worker.join();
    EXPECT_EQ(about, embed::E_FAIL);
    EXPECT_EQ(verb, embed::E_FAIL);
}

TEST_F(LightDialogTest, PropertyPageClassCreatesTheGeneralPage)
{
    CHostedObject page(&m_container, kClsidPropPage);
    ASSERT_EQ(page.CreateResult(), embed::S_OK);
    ASSERT_NE(page->Widget(), nullptr);
    EXPECT_EQ(page->Widget()->windowTitle(), QStringLiteral("General"));
    EXPECT_EQ(page->Widget()->parentWidget(), &m_container);
    embed::Variant v;
    EXPECT_EQ(page->GetProperty(1, &v), embed::DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(page->PutProperty(1, v), embed::DISP_E_MEMBERNOTFOUND);
    std::vector<uint8_t> data;
    EXPECT_EQ(page->Save(&data), embed::E_NOTIMPL);
}

} // namespace
