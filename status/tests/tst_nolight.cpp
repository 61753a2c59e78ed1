// With the light control not registered the Stream Status dialog still
// opens, its LED items stay empty, and polls go on without them.
#include "status/statusids.h"
#include "status/tests/statusfixture.h"

using namespace status;

namespace {

using NoLightTest = vorntest::StatusFixture;

TEST_F(NoLightTest, DialogOpensAndPollsWithoutLeds)
{
    for (int id : m_statusDlg.LedIds()) {
        ASSERT_NE(m_statusDlg.Led(id), nullptr);
        EXPECT_EQ(m_statusDlg.Led(id)->Control(), nullptr) << id;
    }
    m_statusDlg.Led(IDC_LED_A_FULL)->SetState(LedGreen);   // nothing happens
    m_session.Card().SetStatusWord(2, 1, 0xABC);
    Poll();
    EXPECT_EQ(Text(IDC_A_REMAINING), "abc");
    m_statusDlg.show();
    EXPECT_TRUE(m_statusDlg.isVisible());
    m_statusDlg.hide();
}

} // namespace
