// The programs' profiles are consistent: what an Open starts or creates,
// its Close stops or closes after waking it, and before the card goes; the
// menu items the sequences name exist; the main form carries every field.
#include "frame/programprofile.h"

#include "cardlib/maindlg.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using frame::CloseStep;
using frame::OpenStep;
using frame::ProgramProfile;

struct ProfileCase {
    const char* name;
    const ProgramProfile& (*profile)();
};

void PrintTo(const ProfileCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileConsistency : public ::testing::TestWithParam<ProfileCase> {
protected:
    const ProgramProfile& Profile() const { return GetParam().profile(); }

    bool Opens(OpenStep step) const { return Profile().Runs(step); }
    int CloseIndex(CloseStep step) const
    {
        const auto& close = Profile().close;
        auto it = std::find(close.begin(), close.end(), step);
        return it == close.end() ? -1 : static_cast<int>(it - close.begin());
    }
};

TEST_P(ProfileConsistency, EveryWorkerStartedIsStoppedBeforeTheCardCloses)
{
    const int closeDevice = CloseIndex(CloseStep::CloseDevice);
    const int closeEvents = CloseIndex(CloseStep::CloseSessionEvents);
    ASSERT_GE(closeDevice, 0);
    ASSERT_GE(closeEvents, 0);

    const std::pair<OpenStep, CloseStep> workers[] = {
        {OpenStep::StartStatusPoller, CloseStep::StopStatusPoller},
        {OpenStep::StartPollLoop, CloseStep::StopPollLoop},
        {OpenStep::StartInterruptMonitor, CloseStep::StopInterruptMonitor},
        {OpenStep::StartEngine, CloseStep::StopEngine},
    };
    for (const auto& [start, stop] : workers) {
        const int stopAt = CloseIndex(stop);
        if (!Opens(start))
            continue;
        ASSERT_GE(stopAt, 0) << "a started worker is never stopped";
        EXPECT_LT(stopAt, closeDevice);
        EXPECT_LT(stopAt, closeEvents);
    }
    // Exactly one poller form, the profile's.
    EXPECT_NE(Opens(OpenStep::StartStatusPoller), Opens(OpenStep::StartPollLoop));
    EXPECT_EQ(Opens(OpenStep::StartPollLoop), Profile().poller == frame::PollerForm::PollLoop);
}

TEST_P(ProfileConsistency, SessionEventsCreatedAreTheOnesClosed)
{
    auto created = Profile().sessionEvents;
    auto closed = Profile().sessionEventsClose;
    std::sort(created.begin(), created.end());
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(created, closed);
    EXPECT_TRUE(std::adjacent_find(created.begin(), created.end()) == created.end());
    // The poller waits on g_hStatusEvent: it must exist before it starts.
    const auto& open = Profile().open;
    auto eventsAt = std::find(open.begin(), open.end(), OpenStep::CreateSessionEvents);
    auto pollAt = std::find_if(open.begin(), open.end(), [](OpenStep s) {
        return s == OpenStep::StartStatusPoller || s == OpenStep::StartPollLoop;
    });
    ASSERT_NE(eventsAt, open.end());
    EXPECT_LT(eventsAt, pollAt);
}

TEST_P(ProfileConsistency, MenuItemsNamedBySequencesExistAndStartGrayed)
{
    const ui::CMenu menu = ui::CMenu::Load(Profile().menu);
    for (int id : Profile().openEnables)
        EXPECT_TRUE(menu.IsGrayed(id)) << id;
    for (int id : Profile().closeGrays) {
        EXPECT_TRUE(menu.IsGrayed(id)) << id;
        EXPECT_NE(std::find(Profile().openEnables.begin(), Profile().openEnables.end(), id),
                  Profile().openEnables.end()) << id;
    }
    EXPECT_EQ(Profile().mainForm.menuId, frame::IDR_MAINMENU);
}

TEST_P(ProfileConsistency, MainFormCarriesEveryFieldOnce)
{
    const ui::Form& form = Profile().mainForm;
    for (int id : {IDC_OPENCLOSE, IDC_HEARTBEAT, IDC_ERRORLINE, IDC_MESSAGE, IDC_SESSIONINFO, IDC_DUMP})
        EXPECT_EQ(std::count_if(form.items.begin(), form.items.end(),
                                [id](const ui::FormItem& item) { return item.id == id; }), 1) << id;
    ASSERT_NE(form.Find(IDC_OPENCLOSE), nullptr);
    EXPECT_EQ(form.Find(IDC_OPENCLOSE)->kind, ui::ItemKind::DefaultPushButton);
    EXPECT_TRUE(form.style & ui::kStyleSystemMenu);
    EXPECT_EQ(Profile().aboutItemText, "&About " + Profile().name + "...");
    // A profile made from another program's carries its own --help text.
    for (const ProfileCase& other : {ProfileCase{"VORNCommand", &frame::CommandProfile},
                                     ProfileCase{"VORNRecord", &frame::RecordProfile},
                                     ProfileCase{"VORNInterrupt", &frame::InterruptProfile},
                                     ProfileCase{"VORNReplay", &frame::ReplayProfile}})
        if (&other.profile() != &Profile()) {
            EXPECT_NE(other.profile().description, Profile().description) << other.name;
        }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProfileConsistency,
                         ::testing::Values(ProfileCase{"VORNCommand", &frame::CommandProfile},
                                           ProfileCase{"VORNRecord", &frame::RecordProfile},
                                           ProfileCase{"VORNReplay", &frame::ReplayProfile},
                                           ProfileCase{"VORNInterrupt", &frame::InterruptProfile}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
