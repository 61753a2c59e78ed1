// Dialogs built from forms: dialog units, items, radio groups, trackbars,
// keys and closing, menus, the context-menu window item, queued texts.
#include "testforms.h"
#include "ui/dialog.h"
#include "ui/dialogunits.h"
#include "ui/groupframe.h"
#include "ui/trackbar.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using ui::CDialog;
using ui::ItemKind;

// Every test runs on an empty control registry, so that hosted items of the
// sample form stay empty here; hosting has its own tests.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_registry.isValid());
        setenv("VORN_REGISTRY", m_registry.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override { unsetenv("VORN_REGISTRY"); }

    std::unique_ptr<CDialog> MakeSample()
    {
        auto dialog = std::make_unique<CDialog>(uitest::SampleForm());
        EXPECT_TRUE(dialog->Create());
        return dialog;
    }

    QTemporaryDir m_registry;
};

ui::FormItem Item(ItemKind kind, int id, const char* text, int x, int y, int cx, int cy,
                  bool groupStart = false)
{
    return {kind, id, text, x, y, cx, cy, groupStart, {}, {}};
}

int Expected(int value, int base, int denominator)
{
    // value * base / denominator rounded to the nearest pixel, halves up.
    return (2 * value * base + denominator) / (2 * denominator);
}

// ---- dialog units ----------------------------------------------------------

struct FontCase {
    const char* name;
    const char* fontName;
    int pointSize;
};

void PrintTo(const FontCase& c, std::ostream* out) { *out << c.name; }

class DialogUnitsTest : public DialogTest, public ::testing::WithParamInterface<FontCase> {};

TEST_P(DialogUnitsTest, ItemRectFollowsTheFontMetrics)
{
    const FontCase& c = GetParam();
    ui::Form form{1, "Units", 120, 80, c.fontName, c.pointSize, ui::kStyleCaption, 0,
                  {Item(ItemKind::Label, 7, "box", 10, 20, 100, 50)}};
    CDialog dialog(form);
    ASSERT_TRUE(dialog.Create());

    QFont font = QApplication::font();
    font.setPointSize(c.pointSize);
    EXPECT_EQ(dialog.font().family(), font.family());
    EXPECT_EQ(dialog.font().pointSize(), c.pointSize);
    const QFontMetrics metrics(font);
    const int avgWidth = (metrics.horizontalAdvance(
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    const int height = metrics.height();
    EXPECT_EQ(dialog.BaseUnits(), QSize(avgWidth, height));

    const int left = Expected(10, avgWidth, 4), right = Expected(110, avgWidth, 4);
    const int top = Expected(20, height, 8), bottom = Expected(70, height, 8);
    const QRect expected(left, top, right - left, bottom - top);
    EXPECT_EQ(dialog.DluToPixels(10, 20, 100, 50), expected);
    ASSERT_NE(dialog.Item(7), nullptr);
    EXPECT_EQ(dialog.Item(7)->geometry(), expected);
    EXPECT_EQ(dialog.ClientArea()->size(),
              QSize(Expected(120, avgWidth, 4), Expected(80, height, 8)));
    // Proportions: 100 horizontal units are 25 average widths, 50 vertical
    // units 6.25 character heights (within the rounding of the corners).
    EXPECT_NEAR(expected.width(), 25.0 * avgWidth, 1.0);
    EXPECT_NEAR(expected.height(), 6.25 * height, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Fonts, DialogUnitsTest,
                         ::testing::Values(FontCase{"ShellDlg8", "MS Shell Dlg", 8},
                                           FontCase{"SmallFonts7", "Small Fonts", 7},
                                           FontCase{"ShellDlg12", "MS Shell Dlg", 12}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MulDivTest, RoundsHalvesAwayFromZero)
{
    struct { int value, numerator, denominator, result; } cases[] = {
        {5, 3, 4, 4},     // 3.75
        {3, 3, 8, 1},     // 1.125
        {2, 1, 4, 1},     // 0.5
        {-2, 1, 4, -1},   // -0.5
        {-5, 3, 4, -4},
        {7, 13, 8, 11},   // 11.375
        {1, 1, 0, -1},    // no denominator
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::MulDiv(c.value, c.numerator, c.denominator), c.result)
            << c.value << " * " << c.numerator << " / " << c.denominator;
}

// ---- building a form --------------------------------------------------------

TEST_F(DialogTest, CreateBuildsEveryItemHiddenWithTheFormsWindowStyle)
{
    auto dialog = MakeSample();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Sample");
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    EXPECT_NE(qobject_cast<ui::CGroupFrame*>(dialog->Item(10)), nullptr);
    EXPECT_EQ(qobject_cast<ui::CGroupFrame*>(dialog->Item(10))->title(), "Framing");
    for (int id : {11, 12, 21, 22, 23, 24, 25, 26})
        EXPECT_NE(qobject_cast<QRadioButton*>(dialog->Item(id)), nullptr) << id;
    EXPECT_NE(qobject_cast<QPushButton*>(dialog->Item(50)), nullptr);
    for (int id : {31, 33}) {
        auto* trackbar = qobject_cast<QSlider*>(dialog->Item(id));
        ASSERT_NE(trackbar, nullptr) << id;
        EXPECT_EQ(trackbar->orientation(), Qt::Horizontal);
        EXPECT_EQ(trackbar->tickPosition(), QSlider::NoTicks);
        EXPECT_EQ(trackbar->minimum(), 0);
        EXPECT_EQ(trackbar->maximum(), 100);
        EXPECT_EQ(trackbar->value(), 0);
    }
    for (const ui::FormItem& item : dialog->GetForm().items) {
        if (item.id < 0 || item.kind == ItemKind::Hosted)
            continue;
        EXPECT_EQ(dialog->Item(item.id)->geometry(),
                  dialog->DluToPixels(item.x, item.y, item.cx, item.cy)) << item.id;
        EXPECT_EQ(dialog->Item(item.id)->parentWidget(), dialog->ClientArea());
    }
    // No choice is made by building the form.
    for (int id : {11, 12, 21, 26})
        EXPECT_FALSE(dialog->IsChecked(id));
    EXPECT_EQ(dialog->Item(300), nullptr);
}

TEST_F(DialogTest, MultiLineTextShowsAsLinesAndReadsBackVerbatim)
{
    auto dialog = MakeSample();
    auto* label = qobject_cast<QLabel*>(dialog->Item(40));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "first line\nsecond line");
    EXPECT_EQ(dialog->ItemText(40), "first line\r\nsecond line");

    dialog->SetItemText(40, "Could not open DAVUR1 Device 2\r\nnext\r\n");
    EXPECT_EQ(label->text(), "Could not open DAVUR1 Device 2\nnext\n");
    EXPECT_EQ(dialog->ItemText(40), "Could not open DAVUR1 Device 2\r\nnext\r\n");
    // Text is shown as it is, never as markup.
    dialog->SetItemText(30, "<b>1 < 2</b>");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);

    dialog->SetItemText(50, "Close");
    EXPECT_EQ(qobject_cast<QPushButton*>(dialog->Item(50))->text(), "Close");
    dialog->SetItemText(10, "Framing B");
    EXPECT_EQ(qobject_cast<ui::CGroupFrame*>(dialog->Item(10))->title(), "Framing B");
}

TEST_F(DialogTest, VisibleStyleShowsAtCreate)
{
    ui::Form form = uitest::MainForm();
    form.style |= ui::kStyleVisible;
    CDialog dialog(form);
    dialog.Create();
    EXPECT_TRUE(dialog.isVisible());
}

// ---- radio groups -----------------------------------------------------------

class RadioGroupTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        m_dialog = MakeSample();
        m_dialog->OnGroupClicked(12, [this] {
            ++m_framingRuns;
            m_framingAuto = m_dialog->IsChecked(11);
        });
        m_dialog->OnGroupClicked(25, [this] {
            ++m_codeRuns;
            m_codeSelected = 0;
            for (int id = 21; id <= 26; ++id) {
                if (m_dialog->IsChecked(id))
                    m_codeSelected = id;
            }
        });
    }

    std::unique_ptr<CDialog> m_dialog;
    int m_framingRuns = 0;
    bool m_framingAuto = false;
    int m_codeRuns = 0;
    int m_codeSelected = 0;
};

TEST_F(RadioGroupTest, SelectionFromTheProgramIsExclusiveAndRunsNoHandler)
{
    m_dialog->CheckButton(11);
    m_dialog->CheckButton(24);
    EXPECT_TRUE(m_dialog->IsChecked(11));
    EXPECT_TRUE(m_dialog->IsChecked(24));
    m_dialog->CheckButton(12);
    m_dialog->CheckButton(26);
    m_dialog->CheckButton(21);
    EXPECT_FALSE(m_dialog->IsChecked(11));
    EXPECT_TRUE(m_dialog->IsChecked(12));
    for (int id = 22; id <= 26; ++id)
        EXPECT_FALSE(m_dialog->IsChecked(id)) << id;
    EXPECT_TRUE(m_dialog->IsChecked(21));
    EXPECT_EQ(m_framingRuns, 0);
    EXPECT_EQ(m_codeRuns, 0);
}

TEST_F(RadioGroupTest, AClickRunsItsGroupsHandlerWhichSeesTheNewSelection)
{
    m_dialog->CheckButton(11);
    m_dialog->CheckButton(21);
    m_dialog->ClickButton(12);
    EXPECT_EQ(m_framingRuns, 1);
    EXPECT_FALSE(m_framingAuto);
    EXPECT_EQ(m_codeRuns, 0);
    EXPECT_TRUE(m_dialog->IsChecked(21));  // the other group is untouched

    m_dialog->ClickButton(24);
    EXPECT_EQ(m_codeRuns, 1);
    EXPECT_EQ(m_codeSelected, 24);
    EXPECT_FALSE(m_dialog->IsChecked(21));
}

TEST_F(RadioGroupTest, AClickOnTheSelectedButtonRunsTheHandlerAgain)
{
    m_dialog->ClickButton(23);
    m_dialog->ClickButton(23);
    EXPECT_EQ(m_codeRuns, 2);
    EXPECT_TRUE(m_dialog->IsChecked(23));
    EXPECT_EQ(m_codeSelected, 23);
}

TEST_F(RadioGroupTest, AMouseClickRunsTheHandler)
{
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    QWidget* manual = m_dialog->Item(12);
    QTest::mouseClick(manual, Qt::LeftButton, {}, QPoint(5, manual->height() / 2));
    EXPECT_EQ(m_framingRuns, 1);
    EXPECT_TRUE(m_dialog->IsChecked(12));
}

TEST_F(DialogTest, GroupsStartAtGroupStartOrAfterAnotherKindOfItem)
{
    ui::Form form{2, "Groups", 100, 100, "MS Shell Dlg", 8, ui::kStyleCaption, 0, {
        Item(ItemKind::RadioButton, 1, "a", 0, 0, 30, 8),
        Item(ItemKind::RadioButton, 2, "b", 0, 10, 30, 8),
        Item(ItemKind::RadioButton, 3, "c", 0, 20, 30, 8, true),
        Item(ItemKind::RadioButton, 4, "d", 0, 30, 30, 8),
        Item(ItemKind::Label, 5, "x", 0, 40, 30, 8),
        Item(ItemKind::RadioButton, 6, "e", 0, 50, 30, 8),
    }};
    CDialog dialog(form);
    dialog.Create();
    for (int id : {1, 3, 6})
        dialog.CheckButton(id);
    EXPECT_TRUE(dialog.IsChecked(1));
    EXPECT_TRUE(dialog.IsChecked(3));
    EXPECT_TRUE(dialog.IsChecked(6));
    dialog.CheckButton(2);
    dialog.CheckButton(4);
    EXPECT_FALSE(dialog.IsChecked(1));
    EXPECT_FALSE(dialog.IsChecked(3));
    EXPECT_TRUE(dialog.IsChecked(6));
}

// ---- trackbars --------------------------------------------------------------

class TrackbarTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        m_dialog = MakeSample();
        m_dialog->OnTrackbarReleased(31, [this] {
            ++m_runs;
            m_seen = m_dialog->TrackbarPos(31);
        });
        m_dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
        m_trackbar = qobject_cast<QSlider*>(m_dialog->Item(31));
        ASSERT_NE(m_trackbar, nullptr);
    }

    QRect HandleRect() const
    {
        QStyleOptionSlider option;
        option.initFrom(m_trackbar);
        option.orientation = Qt::Horizontal;
        option.minimum = m_trackbar->minimum();
        option.maximum = m_trackbar->maximum();
        option.sliderPosition = m_trackbar->sliderPosition();
        option.sliderValue = m_trackbar->value();
        option.subControls = QStyle::SC_SliderHandle | QStyle::SC_SliderGroove;
        return m_trackbar->style()->subControlRect(QStyle::CC_Slider, &option,
                                                   QStyle::SC_SliderHandle, m_trackbar);
    }

    std::unique_ptr<CDialog> m_dialog;
    QSlider* m_trackbar = nullptr;
    int m_runs = 0;
    int m_seen = -1;
};

TEST_F(TrackbarTest, KeyboardMovesAndProgramMovesRunNoHandler)
{
    m_trackbar->setFocus();
    QTest::keyClick(m_trackbar, Qt::Key_Right);
    QTest::keyClick(m_trackbar, Qt::Key_PageUp);
    QTest::keyClick(m_trackbar, Qt::Key_End);
    EXPECT_EQ(m_dialog->TrackbarPos(31), 100);
    m_dialog->SetTrackbarPos(31, 31);
    EXPECT_EQ(m_dialog->TrackbarPos(31), 31);
    m_dialog->SetTrackbarPos(31, 150);  // clamped to the range, as the classic trackbar does
    EXPECT_EQ(m_dialog->TrackbarPos(31), 100);
    EXPECT_EQ(m_runs, 0);
}

TEST_F(TrackbarTest, ReleaseAtPositionRunsTheHandlerOnceAtThatPosition)
{
    m_dialog->ReleaseTrackbarAt(31, 10);
    EXPECT_EQ(m_runs, 1);
    EXPECT_EQ(m_seen, 10);
}

TEST_F(TrackbarTest, AClickOnTheTrackRunsTheHandlerOnRelease)
{
    const QPoint farRight(m_trackbar->width() - 3, m_trackbar->height() / 2);
    QTest::mousePress(m_trackbar, Qt::LeftButton, {}, farRight);
    EXPECT_EQ(m_runs, 0);
    QTest::mouseRelease(m_trackbar, Qt::LeftButton, {}, farRight);
    EXPECT_EQ(m_runs, 1);
    EXPECT_GT(m_seen, 0);
}

TEST_F(TrackbarTest, ADragOfTheThumbRunsTheHandlerOnceWhenReleased)
{
    const QPoint start = HandleRect().center();
    const QPoint end(m_trackbar->width() / 2, start.y());
    QTest::mousePress(m_trackbar, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, end, m_trackbar->mapToGlobal(end), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_trackbar, &move);
    EXPECT_EQ(m_runs, 0);
    QTest::mouseRelease(m_trackbar, Qt::LeftButton, {}, end);
    EXPECT_EQ(m_runs, 1);
    EXPECT_GT(m_seen, 20);
    EXPECT_LT(m_seen, 80);
}

// ---- keys and closing -------------------------------------------------------

enum class CloseWay { Escape, Enter, CloseBox };

const char* CloseWayName(CloseWay way)
{
    switch (way) {
    case CloseWay::Escape: return "Escape";
    case CloseWay::Enter: return "Enter";
    case CloseWay::CloseBox: return "CloseBox";
    }
    return "?";
}

void PrintTo(CloseWay way, std::ostream* out) { *out << CloseWayName(way); }

class HideOnCloseTest : public DialogTest, public ::testing::WithParamInterface<CloseWay> {};

TEST_P(HideOnCloseTest, TheOperatorsCloseOnlyHidesASecondaryDialog)
{
    auto dialog = MakeSample();
    dialog->SetHideOnClose(true);
    int applied = 0;
    dialog->OnCommand(50, [&] { ++applied; });
    dialog->SetItemText(30, "kept");
    for (int round = 0; round < 2; ++round) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->Item(31)->setFocus();
        switch (GetParam()) {
        case CloseWay::Escape: QTest::keyClick(dialog->Item(31), Qt::Key_Escape); break;
        case CloseWay::Enter: QTest::keyClick(dialog->Item(31), Qt::Key_Return); break;
        case CloseWay::CloseBox: dialog->close(); break;
        }
        EXPECT_FALSE(dialog->isVisible());
    }
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(dialog->ItemText(30), "kept");
    EXPECT_NE(dialog->Item(31), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, HideOnCloseTest,
                         ::testing::Values(CloseWay::Escape, CloseWay::Enter, CloseWay::CloseBox),
                         [](const auto& info) { return std::string(CloseWayName(info.param)); });

class MainDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        m_dialog = std::make_unique<CDialog>(uitest::MainForm());
        m_dialog->OnCommand(1001, [this] { ++m_openClose; });
        m_dialog->OnCommand(1010, [this] { ++m_other; });
        m_dialog->OnCloseRequest([this] { ++m_closeRequests; });
        m_dialog->Create();
        m_dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    }

    std::unique_ptr<CDialog> m_dialog;
    int m_openClose = 0;
    int m_other = 0;
    int m_closeRequests = 0;
};

TEST_F(MainDialogTest, EnterPressesTheDefaultButton)
{
    m_dialog->Item(1002)->setFocus();
    QTest::keyClick(m_dialog.get(), Qt::Key_Return);
    QTest::keyClick(m_dialog.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(m_openClose, 2);
    EXPECT_EQ(m_other, 0);
    EXPECT_TRUE(m_dialog->isVisible());
}

TEST_F(MainDialogTest, EnterOnAFocusedButtonPressesThatButton)
{
    m_dialog->Item(1010)->setFocus();
    QTest::keyClick(m_dialog->Item(1010), Qt::Key_Return);
    EXPECT_EQ(m_other, 1);
    EXPECT_EQ(m_openClose, 0);
}

TEST_F(MainDialogTest, EnterWithTheDefaultButtonDisabledDoesNothing)
{
    m_dialog->EnableItem(1001, false);
    QTest::keyClick(m_dialog.get(), Qt::Key_Return);
    EXPECT_EQ(m_openClose, 0);
    EXPECT_TRUE(m_dialog->isVisible());
}

TEST_F(MainDialogTest, EscapeDoesNothingAndTheCloseBoxRunsTheCloseRequest)
{
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_closeRequests, 0);
    m_dialog->close();
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_closeRequests, 1);
    EXPECT_EQ(m_openClose, 0);
}

TEST_F(MainDialogTest, ButtonOneWithoutAHandlerEndsAModalDialog)
{
    ui::Form form{100, "About", 235, 55, "MS Shell Dlg", 8,
                  ui::kStyleCaption | ui::kStyleSystemMenu | ui::kStyleModalFrame, 0,
                  {Item(ItemKind::DefaultPushButton, 1, "OK", 178, 7, 50, 16)}};
    CDialog about(form);
    about.Create();
    QTimer::singleShot(0, &about, [&] { QTest::keyClick(&about, Qt::Key_Return); });
    EXPECT_EQ(about.exec(), QDialog::Accepted);
    QTimer::singleShot(0, &about, [&] { QTest::keyClick(&about, Qt::Key_Escape); });
    EXPECT_EQ(about.exec(), QDialog::Rejected);
}

// ---- menus ------------------------------------------------------------------

ui::MenuResource Menu129()
{
    return {129, {{32771, "Status", true}, {32772, "Control", true}, {32773, "About", true}}};
}

TEST(MenuTest, AFreshCopyHasTheResourceStates)
{
    const ui::MenuResource resource = Menu129();
    ui::CMenu first = ui::CMenu::Load(resource);
    first.EnableItem(32771, true);
    first.EnableItem(32772, true);
    EXPECT_FALSE(first.IsGrayed(32771));
    EXPECT_TRUE(first.IsGrayed(32773));
    ui::CMenu second = ui::CMenu::Load(resource);
    EXPECT_TRUE(second.IsGrayed(32771));
    EXPECT_TRUE(second.IsGrayed(32772));
    EXPECT_TRUE(resource.items[0].grayed);
    EXPECT_TRUE(second.IsGrayed(40000));  // not a command of the menu
}

TEST_F(MainDialogTest, MenuCommandsRunOnlyWhenEnabled)
{
    int status = 0, control = 0;
    m_dialog->OnMenuCommand(32771, [&] { ++status; });
    m_dialog->OnMenuCommand(32772, [&] { ++control; });
    EXPECT_EQ(m_dialog->CurrentMenu(), nullptr);
    m_dialog->TriggerMenuCommand(32771);  // no menu installed
    m_dialog->SetMenu(ui::CMenu::Load(Menu129()));
    m_dialog->TriggerMenuCommand(32771);
    EXPECT_EQ(status, 0);

    ui::CMenu menu = ui::CMenu::Load(Menu129());
    menu.EnableItem(32771, true);
    m_dialog->SetMenu(menu);
    QMenuBar* bar = m_dialog->MenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 3);
    EXPECT_EQ(bar->actions()[0]->text(), "Status");
    EXPECT_TRUE(bar->actions()[0]->isEnabled());
    EXPECT_FALSE(bar->actions()[1]->isEnabled());
    m_dialog->TriggerMenuCommand(32771);
    m_dialog->TriggerMenuCommand(32772);
    bar->actions()[0]->trigger();
    bar->actions()[1]->trigger();
    EXPECT_EQ(status, 2);
    EXPECT_EQ(control, 0);
    // The installed copy is the dialog's own: changing the caller's copy
    // changes nothing.
    menu.EnableItem(32772, true);
    EXPECT_TRUE(m_dialog->CurrentMenu()->IsGrayed(32772));
}

TEST_F(MainDialogTest, AHandlerMayInstallANewMenuFromItsOwnMenuBar)
{
    int runs = 0;
    m_dialog->OnMenuCommand(32771, [&] {
        ++runs;
        ui::CMenu fresh = ui::CMenu::Load(Menu129());
        fresh.EnableItem(32771, true);
        fresh.EnableItem(32773, true);
        m_dialog->SetMenu(fresh);
    });
    ui::CMenu menu = ui::CMenu::Load(Menu129());
    menu.EnableItem(32771, true);
    m_dialog->SetMenu(menu);
    QMenuBar* bar = m_dialog->MenuBar();
    bar->actions()[0]->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(m_dialog->MenuBar(), bar);  // one menu bar per dialog
    ASSERT_EQ(bar->actions().size(), 3);
    EXPECT_TRUE(bar->actions()[2]->isEnabled());
    bar->actions()[0]->trigger();
    EXPECT_EQ(runs, 2);
}

// A bar with a popup, as VORNReplay's menu 129 has: its commands are
// enabled, grayed and chosen by id like those of the bar, in every fresh
// copy the handlers install.
ui::MenuResource MenuWithPopup()
{
    return {129, {{32771, "Status", true},
                  {32777, "Read", true},
                  ui::MenuPopup("File", {{32774, "Stream A", false}, {32775, "Stream B", false}})}};
}

TEST(MenuTest, CommandsInAPopupAreNamedByIdLikeThoseOfTheBar)
{
    ui::CMenu menu = ui::CMenu::Load(MenuWithPopup());
    EXPECT_FALSE(menu.IsGrayed(32774));
    EXPECT_FALSE(menu.IsGrayed(32775));
    menu.EnableItem(32775, false);
    menu.EnableItem(32777, true);
    EXPECT_TRUE(menu.IsGrayed(32775));
    EXPECT_FALSE(menu.IsGrayed(32774));
    EXPECT_FALSE(menu.IsGrayed(32777));
    EXPECT_TRUE(menu.IsGrayed(0));   // a popup is not a command
    EXPECT_FALSE(ui::CMenu::Load(MenuWithPopup()).IsGrayed(32775));
}

TEST_F(MainDialogTest, APopupShowsItsCommandsAndRunsThemFromEveryFreshCopy)
{
    int streamA = 0, streamB = 0;
    m_dialog->OnMenuCommand(32774, [&] {
        ++streamA;
        // A handler inside the popup installs a fresh copy, as the File
        // commands do.
        ui::CMenu fresh = ui::CMenu::Load(MenuWithPopup());
        fresh.EnableItem(32777, true);
        m_dialog->SetMenu(fresh);
    });
    m_dialog->OnMenuCommand(32775, [&] { ++streamB; });
    ui::CMenu menu = ui::CMenu::Load(MenuWithPopup());
    menu.EnableItem(32775, false);
    m_dialog->SetMenu(menu);

    QMenuBar* bar = m_dialog->MenuBar();
    ASSERT_EQ(bar->actions().size(), 3);
    EXPECT_EQ(bar->actions()[2]->text(), "File");
    auto* popup = qobject_cast<QMenu*>(bar->actions()[2]->menu());
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->actions().size(), 2);
    EXPECT_EQ(popup->actions()[0]->text(), "Stream A");
    EXPECT_TRUE(popup->actions()[0]->isEnabled());
    EXPECT_FALSE(popup->actions()[1]->isEnabled());
    popup->actions()[1]->trigger();   // grayed: nothing
    m_dialog->TriggerMenuCommand(32775);
    EXPECT_EQ(streamB, 0);

    popup->actions()[0]->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(streamA, 1);
    ASSERT_EQ(bar->actions().size(), 3);   // the old popup went, the new one came
    EXPECT_TRUE(bar->actions()[1]->isEnabled());
    auto* fresh = qobject_cast<QMenu*>(bar->actions()[2]->menu());
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->actions()[1]->isEnabled());
    fresh->actions()[1]->trigger();
    fresh->actions()[0]->trigger();
    EXPECT_EQ(streamB, 1);
    EXPECT_EQ(streamA, 2);
}

TEST_F(MainDialogTest, TheMenuBarSitsAboveTheClientArea)
{
    m_dialog->SetMenu(ui::CMenu::Load(Menu129()));
    QCoreApplication::processEvents();
    const QSize client = m_dialog->DluToPixels(0, 0, 200, 100).size();
    EXPECT_EQ(m_dialog->ClientArea()->size(), client);
    EXPECT_GE(m_dialog->ClientArea()->y(), m_dialog->MenuBar()->height() - 1);
    EXPECT_GT(m_dialog->MenuBar()->height(), 0);
}

// ---- the window-menu item in the context menu --------------------------------

TEST_F(MainDialogTest, TheSystemMenuItemIsOfferedInTheContextMenu)
{
    int about = 0;
    m_dialog->AppendSystemMenuItem(0x10, "&About VORNCommand...", [&] { ++about; });
    EXPECT_EQ(m_dialog->SystemMenuItems(), QStringList{"&About VORNCommand..."});

    std::unique_ptr<QMenu> menu(m_dialog->CreateContextMenu());
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Mi&nimize");
    EXPECT_EQ(actions[1]->text(), "&Close");
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "&About VORNCommand...");
    actions[3]->trigger();
    EXPECT_EQ(about, 1);
    actions[1]->trigger();  // the window's Close is the close request
    EXPECT_EQ(m_closeRequests, 1);

    // A right click on the dialog's background opens that menu.
    QStringList shown;
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        for (QAction* action : popup->actions())
            shown << action->text();
        popup->actions().last()->trigger();
        popup->close();
    });
    const QPoint at(m_dialog->width() - 5, m_dialog->height() - 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_dialog->mapToGlobal(at));
    QApplication::sendEvent(m_dialog.get(), &event);
    EXPECT_EQ(shown.last(), "&About VORNCommand...");
    EXPECT_EQ(about, 2);
}

TEST_F(DialogTest, ADialogWithoutWindowItemsHasNoContextMenu)
{
    auto dialog = MakeSample();
    EXPECT_EQ(dialog->CreateContextMenu(), nullptr);
    EXPECT_TRUE(dialog->SystemMenuItems().isEmpty());
}

// ---- worker threads ---------------------------------------------------------

TEST_F(DialogTest, PostedTextsArriveInOrderWithoutTheWorkerWaiting)
{
    auto dialog = MakeSample();  // hidden, as the secondary dialogs are
    std::atomic<bool> workerDone{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i)
            dialog->PostItemText(30, QString("tick %1").arg(i));
        dialog->PostItemText(40, "line 1\r\nline 2");
        dialog->PostToUi([&] { ranOn = std::this_thread::get_id(); });
        workerDone = true;
    });
    // The user-interface thread processes no events until the worker ends.
    worker.join();
    EXPECT_TRUE(workerDone);
    EXPECT_EQ(dialog->ItemText(30), "Lower Threshold");

    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->ItemText(30), "tick 499");
    EXPECT_EQ(qobject_cast<QLabel*>(dialog->Item(30))->text(), "tick 499");
    EXPECT_EQ(qobject_cast<QLabel*>(dialog->Item(40))->text(), "line 1\nline 2");
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(DialogTest, TextsPostedToADestroyedDialogAreDropped)
{
    auto dialog = MakeSample();
    dialog->PostItemText(30, "late");
    dialog->PostToUi([] { FAIL() << "work of a destroyed dialog ran"; });
    dialog.reset();
    QCoreApplication::processEvents();
}

// ---- the program icon -------------------------------------------------------

TEST_F(DialogTest, TheProgramIconHasBothSizesAndShowsInIconItems)
{
    const QIcon icon = ui::ProgramIcon();
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    const QImage image = icon.pixmap(32, 32).toImage();
    EXPECT_NE(image.pixelColor(16, 10).alpha(), 0);
    ASSERT_TRUE(QDir().mkpath(VORN_SCREENSHOT_DIR));
    EXPECT_TRUE(icon.pixmap(32, 32).save(QString(VORN_SCREENSHOT_DIR) + "/ui_program_icon_32.png"));
    EXPECT_TRUE(icon.pixmap(16, 16).save(QString(VORN_SCREENSHOT_DIR) + "/ui_program_icon_16.png"));

    CDialog dialog(uitest::MainForm());
    dialog.Create();
    dialog.SetProgramIcon(icon);
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_TRUE(dialog.windowIcon().availableSizes().contains(QSize(16, 16)));
    const QList<QLabel*> labels = dialog.ClientArea()->findChildren<QLabel*>();
    bool iconShown = false;
    for (QLabel* label : labels)
        iconShown |= !label->pixmap().isNull() && label->pixmap().width() == 32;
    EXPECT_TRUE(iconShown);
}

} // namespace
